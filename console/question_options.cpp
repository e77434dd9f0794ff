/*
 * Turns the question part of a command line into a Question and writes its answer to standard
 * output. Arguments are taken one at a time into a QuestionOptions, which holds the question, the
 * values given and the flags that catch repeats. Whether the options fit each other is checked
 * separately, once all are in, so their order on the command line does not matter. Only then is
 * the question completed, asked and written as text or JSON. Problems travel as an optional
 * string: nothing means success, a text is the usage error to show.
 */
#include "console/question_options.h"

#include "system/document_file.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"

#include <algorithm>
#include <array>

namespace zorbix {

namespace {

// An option listed here is handled by TakeQuestion, so KindOf has to know it too: KindOf takes a
// name it does not test for as --path.
constexpr std::array<std::string_view, 5> Questions = {"--nearest", "--unexplored", "--routes",
                                                       "--find", "--path"};
// TakeQuestionOption takes a modifier it does not test for as --json, so a new one needs its own
// branch there.
constexpr std::array<std::string_view, 5> Modifiers = {"--from", "--limit", "--within", "--avoid",
                                                       "--json"};

// Ends the errors for a value that was refused; Needed spells the same list out for a missing
// value, so the two have to change together.
constexpr std::string_view PortTypes = "0 to 5, or HFS, Equip, Org, Ore, Other or None";

// Expects an option that AsksAQuestion accepts, since whatever is left after the four tests counts
// as --path.
QuestionKind KindOf(std::string_view option) {
    if (option == "--nearest") {
        return QuestionKind::Nearest;
    }
    if (option == "--unexplored") {
        return QuestionKind::Unexplored;
    }
    if (option == "--routes") {
        return QuestionKind::Routes;
    }
    if (option == "--find") {
        return QuestionKind::Find;
    }
    return QuestionKind::Path;
}

// An argument repeated in a usage error, as every text from outside is written.
std::string Shown(std::string_view text) {
    return CleanedText(text);
}

// Takes the value of the question's own option.
std::optional<std::string> TakeQuestionValue(std::string_view option, std::string_view value,
                                             Question& question) {
    switch (question.kind) {
    case QuestionKind::Nearest:
        if (std::optional<int> type = PortTypeNamed(value)) {
            question.portType = *type;
            return std::nullopt;
        }
        return std::string(option) + " " + Shown(value) +
               " is not a port type: " + std::string(PortTypes);
    case QuestionKind::Routes:
        if (std::optional<std::pair<int, int>> types = PortTypePairNamed(value)) {
            question.portType = types->first;
            question.secondType = types->second;
            return std::nullopt;
        }
        return std::string(option) + " " + Shown(value) +
               " is not two port types separated by a comma: " + std::string(PortTypes);
    case QuestionKind::Find:
        question.text = std::string(value);
        return std::nullopt;
    case QuestionKind::Path:
        // The list must hold exactly two sectors: "12,345" goes from 12 to 345, while a list of
        // one or three is refused.
        if (std::optional<std::vector<SectorNumber>> ends = SectorsNamed(value);
            ends && ends->size() == 2) {
            question.from = (*ends)[0];
            question.to = (*ends)[1];
            return std::nullopt;
        }
        return std::string(option) + " " + Shown(value) +
               " is not two sector numbers from 1 to 1000, such as 12,345";
    // Not reached from TakeQuestion, which returns before looking for a value because --unexplored
    // has none.
    case QuestionKind::Unexplored:
        break;
    }
    return std::nullopt;
}

// What the question's own option needs as its value, for the error that it is missing.
std::string_view Needed(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Nearest:
        return " needs a port type: 0 to 5, or HFS, Equip, Org, Ore, Other or None";
    case QuestionKind::Routes:
        return " needs two port types separated by a comma, such as ore,equip";
    case QuestionKind::Find:
        return " needs the text to look for";
    case QuestionKind::Path:
        return " needs two sectors separated by a comma, such as 12,345";
    case QuestionKind::Unexplored:
        break;
    }
    return "";
}

// A run asks one question. The same option again is "given twice", a different one is a conflict:
// after --nearest ore, --path 1,2 gives "--path cannot be used with --nearest". The option is
// recorded before its value is read, and i moves only when a value is there, ending on that value.
std::optional<std::string> TakeQuestion(std::string_view option, int argc, char** argv, int& i,
                                        QuestionOptions& options) {
    if (options.option == option) {
        return std::string(option) + " given twice";
    }
    if (!options.option.empty()) {
        return std::string(option) + " cannot be used with " + options.option;
    }
    options.option = std::string(option);
    options.question.kind = KindOf(option);
    if (options.question.kind == QuestionKind::Unexplored) {
        return std::nullopt;
    }
    const std::optional<std::string_view> value = OptionValueAt(argc, argv, i + 1);
    if (!value) {
        return std::string(option) + std::string(Needed(options.question.kind));
    }
    ++i;
    return TakeQuestionValue(option, *value, options.question);
}

// --from, --limit and --within: a number from 1 to 1000.
std::optional<std::string> TakeNumber(std::string_view option, int argc, char** argv, int& i,
                                      bool& given, int& number) {
    // Only the wording differs between the options; the range is the same, so --from calls its
    // number a sector.
    const std::string what = option == "--from" ? "a sector number" : "a number";
    if (given) {
        return std::string(option) + " given twice";
    }
    const std::optional<std::string_view> value = OptionValueAt(argc, argv, i + 1);
    if (!value) {
        return std::string(option) + " needs " + what + " from 1 to 1000";
    }
    ++i;
    const std::optional<int> taken = NumberNamed(*value);
    if (!taken) {
        return std::string(option) + " " + Shown(*value) + " is not " + what + " from 1 to 1000";
    }
    // Set only once the number has been accepted, so the flag also tells QuestionOptionsProblem
    // that the number is there to use.
    given = true;
    number = *taken;
    return std::nullopt;
}

// The whole list comes as one argument and the option may be given once, so several sectors have
// to be joined by commas, as in 45,46.
std::optional<std::string> TakeAvoided(int argc, char** argv, int& i, QuestionOptions& options) {
    if (options.avoidGiven) {
        return std::string("--avoid given twice");
    }
    const std::optional<std::string_view> value = OptionValueAt(argc, argv, i + 1);
    if (!value) {
        return std::string("--avoid needs the sectors to avoid, such as 45,46");
    }
    ++i;
    std::optional<std::vector<SectorNumber>> sectors = SectorsNamed(*value);
    if (!sectors) {
        return "--avoid " + Shown(*value) +
               " is not a list of sector numbers from 1 to 1000, such as 45,46";
    }
    options.avoidGiven = true;
    options.question.avoided = std::move(*sectors);
    return std::nullopt;
}

// ", not with --find" when a question was given that the option does not go with.
std::string NotWith(const QuestionOptions& options) {
    return options.option.empty() ? std::string() : ", not with " + options.option;
}

} // namespace

// The bound is tested before argv[i] is read, so callers may pass i + 1 even at the last argument.
// A negative number counts as an option: "--limit -5" is reported as a missing value, not as a bad
// number.
std::optional<std::string_view> OptionValueAt(int argc, char** argv, int i) {
    if (i >= argc || *argv[i] == '\0' || (argv[i][0] == '-' && argv[i][1] != '\0')) {
        return std::nullopt;
    }
    return std::string_view(argv[i]);
}

bool AsksAQuestion(std::string_view argument) {
    return std::find(Questions.begin(), Questions.end(), argument) != Questions.end();
}

bool IsQuestionOption(std::string_view argument) {
    return AsksAQuestion(argument) ||
           std::find(Modifiers.begin(), Modifiers.end(), argument) != Modifiers.end();
}

// Call it only for an argument that IsQuestionOption accepts, since what no branch matches is
// taken as --json.
std::optional<std::string> TakeQuestionOption(int argc, char** argv, int& i,
                                              QuestionOptions& options) {
    // Keeps pointing at the option's own text after i has moved on to the value, so errors still
    // name the option.
    const std::string_view option = argv[i];
    Question& question = options.question;
    if (AsksAQuestion(option)) {
        return TakeQuestion(option, argc, argv, i, options);
    }
    if (option == "--from") {
        // Stays 0 when TakeNumber reports a problem, and that 0 replaces an earlier sector, so the
        // options are not fit for use after an error.
        int from = 0;
        std::optional<std::string> problem =
            TakeNumber(option, argc, argv, i, options.fromGiven, from);
        options.from = static_cast<SectorNumber>(from);
        return problem;
    }
    if (option == "--limit") {
        return TakeNumber(option, argc, argv, i, options.limitGiven, question.limit);
    }
    if (option == "--within") {
        return TakeNumber(option, argc, argv, i, options.withinGiven, question.within);
    }
    if (option == "--avoid") {
        return TakeAvoided(argc, argv, i, options);
    }
    if (options.json) {
        return std::string("--json given twice");
    }
    options.json = true;
    return std::nullopt;
}

std::optional<std::string> QuestionOptionsProblem(const QuestionOptions& options) {
    // Means something only when a question was asked, which is why the checks on modifiers test
    // asked first.
    const QuestionKind kind = options.question.kind;
    const bool asked = !options.option.empty();
    if (!asked && options.json) {
        return std::string("--json is used only with the questions --nearest, --unexplored, "
                           "--routes, --find and --path");
    }
    // Modifiers that do not fit come first, then what the question itself lacks. With --find and
    // --from the text ends ", not with --find"; with no question at all that ending is left out.
    if (options.fromGiven && (!asked || kind == QuestionKind::Find || kind == QuestionKind::Path)) {
        return "--from is used only with --nearest, --unexplored and --routes" + NotWith(options);
    }
    if (options.limitGiven &&
        (!asked || (kind != QuestionKind::Nearest && kind != QuestionKind::Unexplored))) {
        return "--limit is used only with --nearest and --unexplored" + NotWith(options);
    }
    if (options.withinGiven && (!asked || kind != QuestionKind::Routes)) {
        return "--within is used only with --routes and --from" + NotWith(options);
    }
    if (options.avoidGiven && (!asked || kind != QuestionKind::Path)) {
        return "--avoid is used only with --path" + NotWith(options);
    }
    if (!asked) {
        return std::nullopt;
    }
    if ((kind == QuestionKind::Nearest || kind == QuestionKind::Unexplored) && !options.fromGiven) {
        return options.option + " needs --from and the sector to count the jumps from";
    }
    // --routes works without --from, but a distance needs a sector to be counted from.
    if (kind == QuestionKind::Routes && options.withinGiven && !options.fromGiven) {
        return std::string("--within needs --from and the sector to count the jumps from");
    }
    if (kind == QuestionKind::Find && options.question.text.empty()) {
        return std::string("--find needs the text to look for");
    }
    if (kind == QuestionKind::Path && AvoidsAnEnd(options.question)) {
        return std::string("--avoid cannot hold the start or the destination of --path");
    }
    return std::nullopt;
}

// Copying from for a path too would overwrite its start: --path 12,345 has already stored 12,
// while options.from is still 0. Without --from, --routes and --find are asked with 0.
Question AskedQuestion(const QuestionOptions& options) {
    Question question = options.question;
    if (question.kind != QuestionKind::Path) {
        question.from = options.from; // the path's start is its first sector
    }
    return question;
}

// Expects options that QuestionOptionsProblem has passed. An answer with no results is still
// written before the status 1 is given, so a caller reading JSON gets a document in that case as
// well.
int AnswerQuestion(const QuestionOptions& options, bool filesLoaded) {
    if (!filesLoaded) {
        return 1; // the load has said why; an answer from part of the universe would mislead
    }
    const Answer answer = AskQuestion(AskedQuestion(options));
    const std::string document = options.json ? AnswerJson(answer) : AnswerText(answer);
    std::string reason;
    if (!WriteDocumentToStandardOutput(document, reason)) {
        // RunZorbix sends console text to standard error for a question, so this line does not mix
        // with the document.
        ConsoleWriteLine("Couldn't write answer: " + reason + ".");
        return 1;
    }
    return answer.total > 0 ? 0 : 1;
}

} // namespace zorbix
