/*
 * Owns and reads X selections through one hidden input-only window, made on first need, which owns
 * the selections we claim, receives the answers to our reads in its QF_SELECTION property and
 * learns the server's time from changes to QF_TIMESTAMP. Each wait turns the run loop through
 * _turnUntil, and _handleSelectionEvent, reached from event handling, sets the Connection flags
 * those waits watch. Requests from other programs are answered by writing the requestor's
 * property; large answers go in INCR steps kept in `transfers` and advanced each time the
 * requestor deletes the property. Any wait may dispatch events, so entries of ownedSelections are
 * looked up again after every round trip.
 */
#include "Platform/Display/QFPlatformX11Display_Internal.h"

#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/System/QFPlatformSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies and errors in malloc'd memory; Reply owns one and frees it with free().
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Answers above this size go in INCR steps of kTransferStep bytes.
constexpr size_t kIncrementalThreshold = 256 * 1024;
// A 1 MiB answer, for example, goes in 16 steps of 64 KiB and then the closing empty step.
constexpr size_t kTransferStep = 64 * 1024;
// A requestor that takes no step for this long has gone; so many at once are served at most.
constexpr double kTransferSeconds = 10.0;
// When this many are in progress, the oldest entry is dropped to make room for a new one.
constexpr size_t kMaximumTransfers = 16;
// The most targets taken from another program's TARGETS.
constexpr size_t kMaximumTargets = 1024;

} // namespace

// Makes the hidden window once and returns true while it exists; false when either property atom
// cannot be interned, leaving selectionWindow 0 so a later call tries again.
bool QFPlatformX11Display::_makeSelectionWindow()
{
    Connection& c = *_x;
    if (c.selectionWindow)
        return true;
    c.readProperty = internAtom("QF_SELECTION");
    c.timestampProperty = internAtom("QF_TIMESTAMP");
    if (!c.readProperty || !c.timestampProperty)
        return false;
    // Never shown: it only owns selections and receives their answers.
    const xcb_window_t id = xcb_generate_id(c.connection);
    // Values follow the mask's bit order: override-redirect keeps the window manager away, and
    // only property changes are selected, which is all the timestamp and INCR reads need.
    const uint32_t values[2] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
    // A 1x1 input-only child of the root, off-screen at -10,-10 with no border; its creation is
    // not confirmed.
    xcb_create_window(c.connection, 0, id, c.screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(c.connection);
    c.selectionWindow = id;
    return true;
}

// Forgets owned selections and transfers without calling selectionLost on their sources; the
// destroy request is skipped when the connection is lost.
void QFPlatformX11Display::_destroySelectionWindow()
{
    Connection& c = *_x;
    if (c.selectionWindow && !isLost())
        xcb_destroy_window(c.connection, c.selectionWindow);
    c.selectionWindow = 0;
    c.ownedSelections.clear();
    c.transfers.clear();
}

// `done` is tested before each pump, so a condition that already holds returns true without
// turning the loop; each pump lasts at most 50 ms, so with `seconds` of 1 and nothing arriving the
// loop turns about 20 times before returning false.
bool QFPlatformX11Display::_turnUntil(const std::function<bool()>& done, double seconds)
{
    QFPlatformRunLoop& loop = getRunLoop();
    const double deadline = QFPlatformMonotonicSeconds() + seconds;
    while (!done()) {
        if (!_checkConnection())
            return false;
        const double left = deadline - QFPlatformMonotonicSeconds();
        // Written as a negation so a NaN remainder also ends the wait.
        if (!(left > 0.0))
            return false;
        // The remaining time is added to the run loop's own clock, since pump takes a time on that
        // clock.
        loop.pump(loop.now() + std::min(left, 0.05));
    }
    return true;
}

// Needs the hidden window; answers 0 when no PropertyNotify came within the selection deadline,
// and callers take 0 as failure.
uint32_t QFPlatformX11Display::_serverTime()
{
    Connection& c = *_x;
    // Appending nothing to a property of ours makes the server tell its time.
    c.timestampCame = false;
    // An empty append changes nothing but still makes the server send a PropertyNotify stamped
    // with its time, which _handleSelectionEvent stores in c.timestamp.
    xcb_change_property(c.connection, XCB_PROP_MODE_APPEND, c.selectionWindow, c.timestampProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c.connection);
    if (!_turnUntil([&c] { return c.timestampCame; }, kQFPlatformSelectionSeconds))
        return 0;
    return c.timestamp;
}

// Names are cached for the connection's life; a failed lookup answers an empty string and is not
// cached, so the next call asks the server again.
std::string QFPlatformX11Display::_atomName(uint32_t atom)
{
    Connection& c = *_x;
    auto found = c.atomNames.find(atom);
    if (found != c.atomNames.end())
        return found->second;
    const xcb_get_atom_name_cookie_t cookie = xcb_get_atom_name(c.connection, atom);
    void* error = nullptr;
    Reply<xcb_get_atom_name_reply_t> reply(static_cast<xcb_get_atom_name_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    if (!reply)
        return "";
    std::string name(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
    c.atomNames.emplace(atom, name);
    return name;
}

// A null source gives the selection up, only when we hold it and with the time it was taken;
// otherwise the selection is claimed with a fresh server time and the claim is confirmed by asking
// who owns it, keeping one entry per atom.
bool QFPlatformX11Display::_ownSelection(const std::string& selection, QFPlatformSelectionSource* source)
{
    Connection& c = *_x;
    if (!_makeSelectionWindow())
        return false;
    const xcb_atom_t atom = internAtom(selection);
    if (!atom)
        return false;
    auto owned = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(), [atom](const Connection::OwnedSelection& o) { return o.selection == atom; });
    if (!source) {
        if (owned != c.ownedSelections.end()) {
            xcb_set_selection_owner(c.connection, XCB_WINDOW_NONE, atom, owned->time);
            c.ownedSelections.erase(owned);
            xcb_flush(c.connection);
        }
        return true;
    }
    // A real server time, not CurrentTime, is used: it is later compared with the times of
    // requests and answered for TIMESTAMP.
    const xcb_timestamp_t time = _serverTime();
    if (!time)
        return false;
    xcb_set_selection_owner(c.connection, c.selectionWindow, atom, time);
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c.connection, atom);
    void* error = nullptr;
    Reply<xcb_get_selection_owner_reply_t> reply(static_cast<xcb_get_selection_owner_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    // The wait above may have handled a clear of the entry: look it up again.
    owned = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(), [atom](const Connection::OwnedSelection& o) { return o.selection == atom; });
    // Another client with a later time may have won; a stale entry is dropped without calling
    // selectionLost.
    if (!reply || reply->owner != c.selectionWindow) {
        if (owned != c.ownedSelections.end())
            c.ownedSelections.erase(owned);
        return false;
    }
    if (owned == c.ownedSelections.end())
        c.ownedSelections.push_back({ atom, source, time });
    else
        *owned = { atom, source, time };
    return true;
}

// Asks the server only about selections we believe we own; when another client is the owner, the
// loss is reported now instead of when its SelectionClear arrives.
bool QFPlatformX11Display::_checkSelectionOwned(const std::string& selection)
{
    Connection& c = *_x;
    const xcb_atom_t atom = internAtom(selection);
    auto isOurs = [atom](const Connection::OwnedSelection& o) { return o.selection == atom; };
    if (!atom || std::none_of(c.ownedSelections.begin(), c.ownedSelections.end(), isOurs))
        return false;
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c.connection, atom);
    void* error = nullptr;
    Reply<xcb_get_selection_owner_reply_t> reply(static_cast<xcb_get_selection_owner_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    if (!reply)
        return false;
    // Looked up again: the wait for the reply may have handled a SelectionClear that erased the
    // entry.
    auto owned = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(), isOurs);
    if (owned == c.ownedSelections.end())
        return false;
    if (reply->owner == c.selectionWindow)
        return true;
    // Its clear is still on the way: it counts from now.
    QFPlatformSelectionSource* source = owned->source;
    // The entry is erased before the source is told, so a call from selectionLost finds it gone.
    c.ownedSelections.erase(owned);
    source->selectionLost();
    return false;
}

// The read also deletes the property, and for INCR that deletion is what asks the owner for its
// next step. At most kQFPlatformSelectionMaximumBytes / 4 longs are asked for; anything left over
// (bytes_after) fails the whole read.
bool QFPlatformX11Display::_takeProperty(uint32_t property, std::string* bytes, uint32_t* type)
{
    Connection& c = *_x;
    const uint32_t longs = uint32_t(kQFPlatformSelectionMaximumBytes / 4);
    const xcb_get_property_cookie_t cookie = xcb_get_property(c.connection, 1, c.selectionWindow, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    void* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(static_cast<xcb_get_property_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    if (!reply || reply->bytes_after > 0)
        return false;
    *type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    bytes->assign(static_cast<const char*>(xcb_get_property_value(reply.get())), size_t(std::max(length, 0)));
    return true;
}

// Asks the owner to convert the selection into our read property, waits for its SelectionNotify,
// then takes the value; an INCR answer is collected step by step until an empty step comes. Fails
// on refusal, timeout, a lost display or an answer over kQFPlatformSelectionMaximumBytes.
bool QFPlatformX11Display::_readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time)
{
    Connection& c = *_x;
    if (!_makeSelectionWindow())
        return false;
    const xcb_atom_t selectionAtom = internAtom(selection);
    const xcb_atom_t targetAtom = internAtom(target);
    const xcb_atom_t incr = internAtom("INCR");
    if (!selectionAtom || !targetAtom || !incr)
        return false;
    // A value left by an earlier read is cleared first, so it cannot be taken for this answer.
    xcb_delete_property(c.connection, c.selectionWindow, c.readProperty);
    c.readNotified = false;
    c.readAnswer = 0;
    // The handler accepts only a notify for this selection and target, so a late answer to an
    // earlier read is ignored.
    c.readSelection = selectionAtom;
    c.readTarget = targetAtom;
    // A time of 0 means CurrentTime.
    xcb_convert_selection(c.connection, c.selectionWindow, selectionAtom, targetAtom, c.readProperty, time ? time : XCB_CURRENT_TIME);
    xcb_flush(c.connection);
    if (!_turnUntil([&c] { return c.readNotified; }, kQFPlatformSelectionSeconds) || !c.readAnswer)
        return false;
    // Cleared before the take, whose delete prompts the owner's first step, so only a value
    // written after it counts.
    c.readNewValue = false;
    uint32_t type = 0;
    if (!_takeProperty(c.readAnswer, bytes, &type))
        return false;
    if (type != incr)
        return true;
    // Deleting the INCR property asked for the first step; an empty step ends the answer.
    bytes->clear();
    for (;;) {
        if (!_turnUntil([&c] { return c.readNewValue; }, kQFPlatformSelectionSeconds))
            return false;
        c.readNewValue = false;
        std::string step;
        if (!_takeProperty(c.readProperty, &step, &type))
            return false;
        if (step.empty())
            return true;
        // Compared by subtraction so the sum cannot overflow: were the limit 1000 with 900 bytes
        // held, a 200-byte step fails because 200 > 100.
        if (step.size() > kQFPlatformSelectionMaximumBytes - bytes->size())
            return false;
        bytes->append(step);
    }
}

// Appends the names of the owner's targets to `targets`, skipping atom 0, atoms whose names cannot
// be had, and names already present; at most kMaximumTargets atoms are read, and trailing bytes
// short of a whole atom are ignored.
bool QFPlatformX11Display::_readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time)
{
    std::string bytes;
    if (!_readSelection(selection, "TARGETS", &bytes, time))
        return false;
    const size_t count = std::min(bytes.size() / 4, kMaximumTargets);
    std::vector<uint32_t> atoms(count);
    // Copied rather than cast, since the string's bytes need not be aligned for uint32_t.
    if (count)
        std::memcpy(atoms.data(), bytes.data(), count * 4);
    // The names of atoms not seen before, asked for together.
    Connection& c = *_x;
    std::vector<std::pair<uint32_t, xcb_get_atom_name_cookie_t>> asked;
    for (uint32_t atom : atoms) {
        // All name requests go out before the first wait, so the unknown names cost one round trip
        // together rather than one each.
        if (atom && !c.atomNames.count(atom))
            asked.emplace_back(atom, xcb_get_atom_name(c.connection, atom));
    }
    for (auto& [atom, cookie] : asked) {
        void* error = nullptr;
        Reply<xcb_get_atom_name_reply_t> reply(static_cast<xcb_get_atom_name_reply_t*>(_waitForReply(cookie.sequence, &error)));
        std::free(error);
        if (reply)
            c.atomNames.emplace(atom, std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get()))));
    }
    for (uint32_t atom : atoms) {
        auto found = c.atomNames.find(atom);
        if (found != c.atomNames.end() && std::find(targets->begin(), targets->end(), found->second) == targets->end())
            targets->push_back(found->second);
    }
    return true;
}

// Routes selection events: property changes of the hidden window feed the timestamp and INCR
// waits, deletions on other windows drive our outgoing INCR transfers, and notifies, clears and
// requests update the read or the owned list.
void QFPlatformX11Display::_handleSelectionEvent(const void* event, uint8_t type)
{
    Connection& c = *_x;
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = static_cast<const xcb_property_notify_event_t*>(event);
        // The nonzero test keeps events for window 0 from matching while no hidden window exists.
        if (e->window == c.selectionWindow && c.selectionWindow) {
            if (e->atom == c.timestampProperty) {
                c.timestamp = e->time;
                c.timestampCame = true;
            } else if (e->atom == c.readProperty && e->state == XCB_PROPERTY_NEW_VALUE) {
                c.readNewValue = true;
            }
        } else if (e->state == XCB_PROPERTY_DELETE) {
            // Only a deletion can ask for the next step; _continueTransfer ignores windows and
            // properties it is not serving.
            _continueTransfer(e->window, e->atom);
        }
        return;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* e = static_cast<const xcb_selection_notify_event_t*>(event);
        if (e->requestor == c.selectionWindow && c.selectionWindow && e->selection == c.readSelection && e->target == c.readTarget) {
            c.readNotified = true;
            // The property is XCB_ATOM_NONE (0) when the owner refused, which _readSelection takes
            // as failure.
            c.readAnswer = e->property;
        }
        return;
    }
    case XCB_SELECTION_CLEAR: {
        const auto* e = static_cast<const xcb_selection_clear_event_t*>(event);
        auto owned = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(),
            [e](const Connection::OwnedSelection& o) { return o.selection == e->selection; });
        if (owned == c.ownedSelections.end())
            return;
        QFPlatformSelectionSource* source = owned->source;
        c.ownedSelections.erase(owned);
        // The entry is erased before the source hears, as in _checkSelectionOwned.
        source->selectionLost();
        return;
    }
    case XCB_SELECTION_REQUEST:
        _answerSelectionRequest(event);
        return;
    default:
        return;
    }
}

// Every request gets a SelectionNotify; its property stays NONE, meaning refusal, unless the
// selection is ours, the request names our window as owner, and its time is CurrentTime or not
// earlier than the time we took ownership.
void QFPlatformX11Display::_answerSelectionRequest(const void* event)
{
    Connection& c = *_x;
    const auto* e = static_cast<const xcb_selection_request_event_t*>(event);
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = e->time;
    notify.requestor = e->requestor;
    notify.selection = e->selection;
    notify.target = e->target;
    notify.property = XCB_ATOM_NONE;

    const auto owned = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(),
        [e](const Connection::OwnedSelection& o) { return o.selection == e->selection; });
    // Obsolete requestors name no property: the target is used.
    const xcb_atom_t property = e->property ? e->property : e->target;
    const bool ours = owned != c.ownedSelections.end() && e->owner == c.selectionWindow
        && (e->time == XCB_CURRENT_TIME || e->time >= owned->time);
    // Only asked for when the request is ours; an empty name refuses it.
    const std::string target = ours ? _atomName(e->target) : std::string();
    // The name's round trip may have handled a clear: the owner is looked up again.
    const auto still = std::find_if(c.ownedSelections.begin(), c.ownedSelections.end(),
        [e](const Connection::OwnedSelection& o) { return o.selection == e->selection; });
    if (ours && !target.empty() && still != c.ownedSelections.end()) {
        QFPlatformSelectionSource* source = still->source;
        std::string bytes;
        if (target == "TARGETS") {
            std::vector<xcb_atom_t> atoms;
            for (const std::string& name : source->getSelectionTargets()) {
                if (const uint32_t atom = internAtom(name))
                    atoms.push_back(atom);
            }
            // The source's target names, interned, as 32-bit atoms; names that fail to intern are
            // left out.
            xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, e->requestor, property, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
            notify.property = property;
        } else if (target == "TIMESTAMP") {
            const uint32_t time = still->time;
            xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, e->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
            notify.property = property;
        } else if (target != "MULTIPLE" && source->convertSelection(target, &bytes)) {
            // STRING is typed STRING; every other target is typed as the target atom itself.
            const xcb_atom_t type = target == "STRING" ? xcb_atom_t(XCB_ATOM_STRING) : e->target;
            // INCR is used over 256 KiB, or when the bytes plus 64 for the request exceed the
            // server's request limit: 300 KiB always goes in steps, and 100 KiB does too on a
            // server whose limit is under 100 KiB plus 64.
            if (bytes.size() > kIncrementalThreshold || bytes.size() + 64 > c.maximumRequestBytes) {
                // The requestor deletes the property for each next step; we hear of it.
                const double now = QFPlatformMonotonicSeconds();
                // Transfers idle longer than kTransferSeconds are dropped, then the oldest goes if
                // the list is still full.
                std::erase_if(c.transfers, [now](const Connection::Transfer& t) { return now - t.lastStep > kTransferSeconds; });
                if (c.transfers.size() >= kMaximumTransfers)
                    c.transfers.erase(c.transfers.begin());
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selecting property changes on the requestor's window is how its deletions reach
                // _continueTransfer.
                xcb_change_window_attributes(c.connection, e->requestor, XCB_CW_EVENT_MASK, &mask);
                const xcb_atom_t incr = internAtom("INCR");
                // The INCR property holds the answer's size, clamped to 32 bits.
                const uint32_t size = uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX));
                xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, e->requestor, property, incr, 32, 1, &size);
                // Offset 0: the first step is written when the requestor deletes this INCR
                // property.
                c.transfers.push_back({ e->requestor, property, type, std::move(bytes), 0, now });
            } else {
                xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, e->requestor, property, type, 8, uint32_t(bytes.size()), bytes.data());
            }
            notify.property = property;
        }
    }
    // With no event mask the notify goes to the client that created the requestor window.
    xcb_send_event(c.connection, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c.connection);
}

// Writes the next slice of at most kTransferStep bytes after each deletion; once the offset
// reaches the end the slice is empty, which closes the answer. A 200 KiB answer goes as 64, 64, 64
// and 8 KiB, then the empty step.
void QFPlatformX11Display::_continueTransfer(uint32_t window, uint32_t property)
{
    Connection& c = *_x;
    auto transfer = std::find_if(c.transfers.begin(), c.transfers.end(),
        [window, property](const Connection::Transfer& t) { return t.requestor == window && t.property == property; });
    if (transfer == c.transfers.end())
        return;
    const size_t step = std::min(kTransferStep, transfer->bytes.size() - transfer->offset);
    xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, window, property, transfer->type, 8, uint32_t(step),
        transfer->bytes.data() + transfer->offset);
    transfer->offset += step;
    transfer->lastStep = QFPlatformMonotonicSeconds();
    if (step == 0) {
        // The closing empty step is written: the answer is complete.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        // Stops hearing property changes of the requestor's window once its transfer is done.
        xcb_change_window_attributes(c.connection, window, XCB_CW_EVENT_MASK, &none);
        c.transfers.erase(transfer);
    }
    xcb_flush(c.connection);
}

// Marks a window as accepting drops by setting XdndAware to protocol version 5, or removes the
// mark.
void QFPlatformX11Display::_setDropAware(uint32_t window, bool aware)
{
    Connection& c = *_x;
    const xcb_atom_t property = internAtom("XdndAware");
    if (!property)
        return;
    const uint32_t version = 5;
    if (aware)
        xcb_change_property(c.connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, 1, &version);
    else
        xcb_delete_property(c.connection, window, property);
    xcb_flush(c.connection);
}

// Sends five 32-bit words to `window` itself; with no event mask the message goes to the window's
// creator.
void QFPlatformX11Display::_sendClientMessage(uint32_t window, uint32_t type, const uint32_t data[5])
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data, 5 * sizeof(uint32_t));
    xcb_send_event(_x->connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(_x->connection);
}

// Appends the names of an ATOM-typed, format-32 property of any window, without deleting it; at
// most kMaximumTargets atoms are read, names that come back empty are skipped, and a missing or
// wrongly typed property answers false.
bool QFPlatformX11Display::_readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names)
{
    Connection& c = *_x;
    const xcb_atom_t atom = internAtom(property);
    if (!atom)
        return false;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c.connection, 0, window, atom, XCB_ATOM_ATOM, 0, uint32_t(kMaximumTargets));
    void* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(static_cast<xcb_get_property_reply_t*>(_waitForReply(cookie.sequence, &error)));
    std::free(error);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const size_t count = std::min(size_t(std::max(xcb_get_property_value_length(reply.get()), 0)) / 4, kMaximumTargets);
    const auto* atoms = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    for (size_t i = 0; i < count; i++) {
        std::string name = getAtomName(atoms[i]);
        if (!name.empty())
            names->push_back(std::move(name));
    }
    return true;
}
