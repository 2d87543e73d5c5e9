#pragma once

// The script that pushes a batch of a document's messages to its page bridge (see PagePush):
//   __webshellDeliver('<token>','<batch>')
// The bridge of the document with that token dispatches the batch (a JSON array text) to the page API and
// gives true; any other document gives false. Both go as single-quoted JavaScript string literals, written
// as the batch is built: the backslash, the quote, control characters and the two line separators that
// older engines end a literal at are escaped, every other byte is copied as it is.

#include <optional>
#include <string>
#include <string_view>

namespace fw {

// The script up to the batch's opening quote.
std::string push_script_head(std::string_view token);
// Appends text to the body of the script's last string literal, escaped.
void append_to_script_string(std::string& script, std::string_view text);
// Closes the batch's literal and the call.
void end_push_script(std::string& script);
// The batch of a push script made by the functions above; nullopt for any other text.
std::optional<std::string> batch_of_push_script(std::string_view script);

}  // namespace fw
