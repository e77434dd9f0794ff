// The questions asked on the command line: their options, checked against each other, and
// the answer on standard output.
#pragma once

#include "reports/questions.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbix {

struct QuestionOptions {
    std::string option; // the question's own option, such as "--nearest"; empty for none
    Question question;
    bool json = false;
    SectorNumber from = 0; // of --from
    // The options that go with some questions only, as given.
    bool fromGiven = false;
    bool limitGiven = false;
    bool withinGiven = false;
    bool avoidGiven = false;
};

// The value of an option at argv[i]: the argument, unless it is an option itself ("-" alone
// is not one) or empty. Every option of the command line takes its value so.
std::optional<std::string_view> OptionValueAt(int argc, char** argv, int i);

// Whether the argument is one of the questions' options, and whether it asks a question
// itself (rather than saying how, as --from and --json do).
bool IsQuestionOption(std::string_view argument);
bool AsksAQuestion(std::string_view argument);

// Takes the option at argv[i] and its value into the options, moving i past them; the usage
// error's text when it cannot be taken.
std::optional<std::string> TakeQuestionOption(int argc, char** argv, int& i,
                                              QuestionOptions& options);

// The usage error's text when the options taken do not go together.
std::optional<std::string> QuestionOptionsProblem(const QuestionOptions& options);

// The question the options ask: counted from --from, but for the path, which starts at its
// first sector.
Question AskedQuestion(const QuestionOptions& options);

// Asks the question of the universe as loaded and writes the answer to standard output. The
// exit status: 0 with a result, 1 with none or when a file could not be loaded (nothing is
// answered then) or the answer could not be written.
int AnswerQuestion(const QuestionOptions& options, bool filesLoaded);

} // namespace zorbix
