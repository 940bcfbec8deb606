#pragma once
// What the command test needs without a widget: the payload built from the
// data text, the decoded answer and the status texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Payload bytes the command test sends with a command (0 for a code without a row).
uint32_t CommandTestPayloadLength(uint32_t code);

struct CommandTestPayload {
    bool ok = false;
    std::vector<uint8_t> bytes;  // CommandTestPayloadLength bytes when ok
    std::string error;           // why the text was refused (status line text)
};
CommandTestPayload BuildCommandTestPayload(uint32_t code, std::string_view text);

// The text shown for an answer's data (64 bytes), or nothing when the data edit
// stays as it is. A password is never shown in clear.
std::optional<std::string> DecodeCommandTestAnswer(uint32_t code, const uint8_t* data);

// The status line for an answer status (UTF-8).
const char* CommandTestStatusText(uint8_t status);

// Commands whose data text or answer is a password or the PIN (init string 1):
// shown masked, emptied when another command is chosen, never saved.
bool CommandTestDataIsSecret(uint32_t code);
// The question asked before a command that overwrites or restarts something in
// the logger, or nullptr.
const char* CommandTestConfirmation(uint32_t code);

}  // namespace tavrel
