// Documents that a run writes whole, such as a picture or an export: to a file that gives
// way only to a document of the same kind, or to standard output.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

// Writes the document to the file, which is replaced only once the whole document is
// written, and only when it is empty or missing or begins with the signature (an earlier
// document of the kind); otherwise the reason is `refusal` and the file is kept. After any
// failure the file is as it was and no other file is left. False with the reason set.
bool WriteDocumentFile(const std::string& path, std::string_view document,
                       std::string_view signature, std::string_view refusal, std::string& reason);

// Writes the whole document to standard output; false with the reason set when it could
// not all be written.
bool WriteDocumentToStandardOutput(std::string_view document, std::string& reason);

} // namespace zorbix
