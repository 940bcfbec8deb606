#pragma once
// The two help files of the program: "Tavrel.hlp" (contents, using help and
// one topic per command, HTML pages compiled into the program) and
// "Context.hlp" (one short text per help topic of the dialogs' controls).

#include <QString>
#include <cstdint>
#include <span>

namespace tavrel {

inline constexpr const char* TavrelHelpFile = "Tavrel.hlp";
inline constexpr const char* ContextHelpFile = "Context.hlp";

// Context number 0 of "Tavrel.hlp": the contents.
inline constexpr uint32_t ContentsTopic = 0;
// Topics of the OK and Cancel buttons in every dialog.
inline constexpr uint32_t OkButtonTopic = 11513;
inline constexpr uint32_t CancelButtonTopic = 11514;

// The page of a "Tavrel.hlp" context number ("qrc:/help/..."), or an empty
// string when the file has no such topic.
QString tavrelHelpPage(uint32_t topic);
QString tavrelContentsPage();
QString tavrelUsingHelpPage();

struct ContextHelpTopic {
    uint32_t topic;
    const char* text;
};
// Every topic of "Context.hlp".
std::span<const ContextHelpTopic> ContextHelpTopics();
// The text of one topic, or nullptr.
const char* contextHelpText(uint32_t topic);

}  // namespace tavrel
