// BrevixPerformInteractionMessageAccessor: the parser of the variable payload and the text form.
//
// Positions are counted from the first byte of the message header in 64 bits, so that sizes and
// counts near 2^32 cannot wrap a position back into the message. "Within the message" means
// before the message's end as its header gives it (magic word included), the bound that the
// reports name as msg->Size().
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "payloadtext.h"

namespace {

// Parses a payload whose parts lie one behind another, so that each part's start depends on the
// sizes before it. MessageBounds knows where the message ends, layoutOf adds up the claimed sizes
// into positions, and the getters read their part from there. The activity id's position is the
// anchor for what follows the grammar ids: timeout, display text and help items. Nothing is kept
// between calls; each getter works out what it needs from the message again, and toString gathers
// the parts into one shortened line.
typedef unsigned long long Position;

using interactionmanagerinterface::detail::textCharacters;

// The bytes of the message as far as its header's size reaches.
class MessageBounds {
public:
    // A null message gets size 0, so reads through dword and word yield 0 and no pointer is
    // followed. The header's size is widened before the addition, which therefore cannot wrap.
    explicit MessageBounds(const EVMMSG* message)
        : m_bytes(reinterpret_cast<const BYTE*>(message)),
          m_size(message == 0 ? 0 : static_cast<Position>(message->size) + sizeof(EVMMSG)) {}

    // Subtracts instead of adding position and length, a sum that could wrap; the first test keeps
    // the subtraction from going below zero. With a size of 100, four bytes fit at 96 but not at
    // 97, and a length of 0 is still accepted at 100.
    bool within(Position position, Position length) const {
        return position <= m_size && length <= m_size - position;
    }
    // A word that does not fit reads as 0, so a missing size or count acts as an empty part. A
    // caller that must tell a missing word from a real 0 has to ask within first.
    DWORD dword(Position position) const {
        return within(position, 4) ? soa::messaging::readDword(m_bytes + position) : 0;
    }
    WORD word(Position position) const {
        return within(position, 2) ? soa::messaging::readWord(m_bytes + position) : 0;
    }
    // The bytes from position to the end of the message; 0 beyond it.
    Position bytesFrom(Position position) const {
        return position < m_size ? m_size - position : 0;
    }
    // The characters of a text of sizeInBytes bytes at position, as many as lie within.
    size_t characters(Position position, Position sizeInBytes) const {
        // With 7 bytes left, at most 3 characters come back, whatever sizeInBytes asks for. At or
        // beyond the end the answer is 0, which the text functions test before they call at().
        size_t count = textCharacters(sizeInBytes);
        const Position available = bytesFrom(position) / 2;
        if (count > available) count = static_cast<size_t>(available);
        return count;
    }
    // Only for positions within the message.
    const BYTE* at(Position position) const { return m_bytes + position; }

private:
    // Not owned: the bounds can be used only as long as the message itself exists.
    const BYTE* m_bytes;
    Position m_size;
};

// Where the parts of the payload start. The first five words lie at fixed positions.
struct Layout {
    // Sizes in bytes and the count of identifiers, just as the message claims them. Neither they
    // nor the positions below are checked here, so a position may lie far beyond the message.
    DWORD initialPromptSize;
    DWORD helpPromptSize;
    DWORD timeoutPromptSize;
    DWORD grammarIdCount;
    Position initialPrompt;
    Position helpPrompt;
    Position timeoutPrompt;
    Position grammarIds;
    Position activityId;  // A; timeout at A + 2, display text size at A + 6, its text at A + 10
};

const Position PAYLOAD = soa::messaging::MESSAGE_PAYLOAD_OFFSET;

// Adds each size to the start of its part to get the start of the next. With prompt sizes 10, 0
// and 6 and two grammar ids, the prompts start at PAYLOAD + 20, + 30 and + 30, the ids at + 36 and
// the activity id at + 44. One overstated size shifts everything behind it, so users of the result
// must check their position against the bounds.
Layout layoutOf(const MessageBounds& bounds) {
    Layout layout;
    layout.initialPromptSize = bounds.dword(PAYLOAD + 4);
    layout.helpPromptSize = bounds.dword(PAYLOAD + 8);
    layout.timeoutPromptSize = bounds.dword(PAYLOAD + 12);
    layout.grammarIdCount = bounds.dword(PAYLOAD + 16);
    layout.initialPrompt = PAYLOAD + 20;
    layout.helpPrompt = layout.initialPrompt + layout.initialPromptSize;
    layout.timeoutPrompt = layout.helpPrompt + layout.helpPromptSize;
    layout.grammarIds = layout.timeoutPrompt + layout.timeoutPromptSize;
    // The count is widened before the multiplication; in 32 bits a count of 0x40000000 would give
    // 0 bytes and put the activity id on top of the grammar ids.
    layout.activityId = layout.grammarIds + 4 * static_cast<Position>(layout.grammarIdCount);
    return layout;
}

// A text that ends at its first zero, cut at the end of the message.
core::CStringW textToZero(const MessageBounds& bounds, Position position, Position sizeInBytes) {
    const size_t count = bounds.characters(position, sizeInBytes);
    // This return must come before at(), which adds the position without a check; a count above 0
    // proves that the position is inside the message.
    if (count == 0) return core::CStringW();
    return interactionmanagerinterface::detail::copyTextToZero(bounds.at(position), count);
}

// A text of exactly its size's characters, cut at the end of the message.
core::CStringW exactText(const MessageBounds& bounds, Position position, Position sizeInBytes) {
    const size_t count = bounds.characters(position, sizeInBytes);
    if (count == 0) return core::CStringW();
    return interactionmanagerinterface::detail::copyText(bounds.at(position), count);
}

// One failed step of a help item record: its error record, then the report.
void reportHelpItemExceeded(const WCHAR* text) {
    // Names getHelpItems, which is the caller, rather than this helper.
    CORE_FUNCTION_NAME("BrevixPerformInteractionMessageAccessor::getHelpItems");
    CORE_LOG_ERROR(core::log::defaultLogger(), text);
    CORE_ASSERT(false);
}

// "[" then each part followed by ", ", without the last ", ", then "]".
void closeList(core::CStringW& text) {
    // A list with no parts is "[" alone and skips the cut, giving "[]". "[a, " loses its last two
    // characters and becomes "[a]". A single part with an empty name also ends as "[]".
    if (text.getLength() > 2) text = text.left(text.getLength() - 2);
    text += CORE_WTEXT("]");
}

}  // namespace

BrevixPerformInteractionMessageAccessor::BrevixPerformInteractionMessageAccessor(EVMMSG* message)
    : AddressableMessageAccessor(message) {}

BrevixPerformInteractionMessageAccessor::~BrevixPerformInteractionMessageAccessor() {}

DWORD BrevixPerformInteractionMessageAccessor::getTypeId() const { return TYPE_ID; }

int BrevixPerformInteractionMessageAccessor::getAppId() const {
    // The app id is the first payload word, ahead of all parts of variable size, so no layout is
    // needed.
    return static_cast<int>(MessageBounds(m_message).dword(PAYLOAD));
}

PlatformServicesInterface::TActivity BrevixPerformInteractionMessageAccessor::getActivityId()
    const {
    CORE_FUNCTION_NAME("BrevixPerformInteractionMessageAccessor::getActivityId");
    const MessageBounds bounds(m_message);
    const Position position = layoutOf(bounds).activityId;
    const bool within = bounds.within(position, sizeof(PlatformServicesInterface::TActivity));
    CORE_ASSERT_TEXT(within,
                     "(size_t)((char *)activityIdTemp + "
                     "sizeof(PlatformServicesInterface::TActivity) - (char *)msg) <= msg->Size()");
    // Tested again after the assertion, so that a message that is too short answers 0 if execution
    // goes on.
    if (!within) return 0;
    return static_cast<PlatformServicesInterface::TActivity>(bounds.word(position));
}

DWORD BrevixPerformInteractionMessageAccessor::getTimeoutValue() const {
    CORE_FUNCTION_NAME("BrevixPerformInteractionMessageAccessor::getTimeoutValue");
    const MessageBounds bounds(m_message);
    const Position position = layoutOf(bounds).activityId + 2;
    const bool within = bounds.within(position, 4);
    CORE_ASSERT_TEXT(within,
                     "(size_t)((char *)timeoutValueTemp + sizeof(TUInt32) - (char *)msg) <= "
                     "msg->Size()");
    // A result of 0 can mean a timeout of 0 or a message that ends too early; only the assertion
    // tells them apart.
    if (!within) return 0;
    return bounds.dword(position);
}

core::CStringW BrevixPerformInteractionMessageAccessor::getInitialDisplayText() const {
    CORE_FUNCTION_NAME("BrevixPerformInteractionMessageAccessor::getInitialDisplayText");
    const MessageBounds bounds(m_message);
    const Position activityId = layoutOf(bounds).activityId;
    const DWORD initialDisplayTextSize = bounds.dword(activityId + 6);
    const Position text = activityId + 10;
    // A text that runs past the end is reported but not refused: textToZero below still returns
    // the part inside the message. A size word outside the message reads as 0, yet the text
    // position then lies beyond the end too, so that case is also reported.
    CORE_ASSERT_TEXT(bounds.within(text, initialDisplayTextSize),
                     "(size_t)((char *)string + initialDisplayTextSize - (char *)msg) <= "
                     "msg->Size()");
    return textToZero(bounds, text, initialDisplayTextSize);
}

void BrevixPerformInteractionMessageAccessor::getHelpItems(
    core::array<BrevixPerformInteractionHelpItem>& list) const {
    // Emptied first, so that after an early return the list holds only items of this message:
    // those read before the failure.
    list.clear(true);
    const MessageBounds bounds(m_message);
    const Position activityId = layoutOf(bounds).activityId;
    const DWORD initialDisplayTextSize = bounds.dword(activityId + 6);
    // Steps over the display text by its claimed size, not by the zero at which
    // getInitialDisplayText stops reading.
    const Position countPosition = activityId + 10 + initialDisplayTextSize;
    // A count word outside the message reads as 0, so the loop does not run and nothing is
    // reported.
    const DWORD helpItemCount = bounds.dword(countPosition);
    Position p = countPosition + 4;
    // One item is refilled for each record; its name, id, image type and image name are all set
    // before push_back.
    BrevixPerformInteractionHelpItem item;
    // Every record takes at least 16 bytes, so the checks end the loop within the message
    // whatever the count claims.
    for (DWORD i = 0; i < helpItemCount; ++i) {
        // A record is name size, name, id, image type, image name size and image name, with p
        // moving over each in turn. A name of 6 bytes and an image name of 4 make 4 + 6 + 4 + 4 +
        // 4 + 4 = 26 bytes.
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading nameSize"));
            return;
        }
        const DWORD nameSize = bounds.dword(p);
        p += 4;
        // Asks for four bytes, not for nameSize: a name that runs past the end is cut by
        // exactText, not refused here.
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading name"));
            return;
        }
        item.m_name = exactText(bounds, p, nameSize);
        // Moves on by the claimed size even if the name was cut. Then p is no longer inside the
        // message, and the next check ends the reading before this item is added.
        p += nameSize;
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading id"));
            return;
        }
        item.m_id = bounds.dword(p);
        p += 4;
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading image type"));
            return;
        }
        item.m_imageType = static_cast<int>(bounds.dword(p));
        p += 4;
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading image name size"));
            return;
        }
        const DWORD imageNameSize = bounds.dword(p);
        p += 4;
        // Four bytes must remain even if imageNameSize is 0; a record whose image name size is the
        // last word of the message is reported and its item is not added.
        if (!bounds.within(p, 4)) {
            reportHelpItemExceeded(
                CORE_WTEXT("BrevixPerformInteractionMessageAccessor::getHelpItems: "
                           "length of message exceeded while reading image name"));
            return;
        }
        item.m_imageName = exactText(bounds, p, imageNameSize);
        // Memory exhausted: the list keeps the items it has.
        if (!list.push_back(item)) return;
        // An image name that ran past the end is already in the list in its cut form. Only a
        // further record then meets the check at the top of the loop and is reported.
        p += imageNameSize;
    }
}

// Unlike getInitialDisplayText, the three prompt getters make no assertion about the size; a
// prompt that runs past the end is cut without a report.
core::CStringW BrevixPerformInteractionMessageAccessor::getInitialPrompt() const {
    const MessageBounds bounds(m_message);
    const Layout layout = layoutOf(bounds);
    return textToZero(bounds, layout.initialPrompt, layout.initialPromptSize);
}

core::CStringW BrevixPerformInteractionMessageAccessor::getHelpPrompt() const {
    const MessageBounds bounds(m_message);
    const Layout layout = layoutOf(bounds);
    // The start comes from the claimed size of the initial prompt, so a zero that ends that text
    // early does not move this one.
    return textToZero(bounds, layout.helpPrompt, layout.helpPromptSize);
}

core::CStringW BrevixPerformInteractionMessageAccessor::getTimeoutPrompt() const {
    const MessageBounds bounds(m_message);
    const Layout layout = layoutOf(bounds);
    return textToZero(bounds, layout.timeoutPrompt, layout.timeoutPromptSize);
}

void BrevixPerformInteractionMessageAccessor::getGrammarIds(core::array<DWORD>& list) const {
    const MessageBounds bounds(m_message);
    const Layout layout = layoutOf(bounds);
    // Only whole identifiers inside the message.
    Position count = layout.grammarIdCount;
    // If 10 identifiers are claimed and 22 bytes are left, 5 are read. The limit also keeps a
    // false count from reaching reserve below.
    if (count > bounds.bytesFrom(layout.grammarIds) / 4)
        count = bounds.bytesFrom(layout.grammarIds) / 4;
    // The identifiers are collected apart and swapped in at the end, so the caller's old contents
    // are replaced on every path. If reserve fails, the list comes back empty.
    core::array<DWORD> ids;
    if (count > 0 && ids.reserve(static_cast<unsigned int>(count))) {
        for (Position i = 0; i < count; ++i) ids.push_back(bounds.dword(layout.grammarIds + 4 * i));
    }
    list.swap(ids);
}

core::CStringW BrevixPerformInteractionMessageAccessor::toString() const {
    core::array<DWORD> grammarIds;
    getGrammarIds(grammarIds);
    core::array<BrevixPerformInteractionHelpItem> helpItems;
    // Building the text runs the full parsers, so for a damaged message toString itself can cause
    // the error records and assertions of the getters it calls.
    getHelpItems(helpItems);

    core::CStringW helpItemsText(CORE_WTEXT("["));
    for (const BrevixPerformInteractionHelpItem* item = helpItems.begin(); item != helpItems.end();
         ++item) {
        helpItemsText.append(item->m_name);
        helpItemsText += CORE_WTEXT(", ");
    }
    closeList(helpItemsText);

    const DWORD timeout = getTimeoutValue();
    const PlatformServicesInterface::TActivity activityId = getActivityId();

    core::CStringW grammarIdsText(CORE_WTEXT("["));
    for (const DWORD* id = grammarIds.begin(); id != grammarIds.end(); ++id) {
        grammarIdsText.appendFormat(CORE_WTEXT("%d, "), static_cast<int>(*id));
    }
    closeList(grammarIdsText);

    const core::CStringW timeoutPrompt = getTimeoutPrompt();
    const core::CStringW helpPrompt = getHelpPrompt();
    const core::CStringW initialPrompt = getInitialPrompt();
    const core::CStringW initialDisplayText = getInitialDisplayText();
    const int appId = getAppId();

    core::CStringW text;
    text.format(CORE_WTEXT("BrevixPerformInteractionMA: appId: %d, iniDisplTxt:'%s',iniPrmpt:'%s',"
                           "hlpPrmpt:'%s',timeoutPrmpt:'%s',grammarIds:'%s',activityId:%d,"
                           "timeout:%d,helpItems:%d:'%s'"),
                appId, initialDisplayText.getString(), initialPrompt.getString(),
                helpPrompt.getString(), timeoutPrompt.getString(), grammarIdsText.getString(),
                static_cast<int>(activityId), static_cast<int>(timeout), helpItems.size(),
                helpItemsText.getString());
    // Keeps the first 199 characters at most. The help items stand last in the format, so they are
    // the first to be lost when the texts are long.
    return text.mid(0, 199);
}
