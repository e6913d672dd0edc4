#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDictionary;
class QFString;
class QFWindowsDataObject;

/**
 * The pasteboard through which copy, cut, paste and dragging hand objects around: typed
 * entries, each an object archived when written and decoded anew when read, so a reader never
 * shares an object with the writer and a later change of the written object does not reach
 * the pasteboard.
 *
 * This one lives in the process without a window system: the general pasteboard is shared by
 * everything in the process and by nothing outside it. The drag pasteboard also keeps the data
 * object of the drag in progress (QFReadPasteboardData reads it).
 *
 * Ownership: getGeneralPasteboard answers the one general pasteboard, kept for the process;
 * readObjectForType answers a new autoreleased object. Thread: the user-interface thread.
 *
 *     QFPasteboard* board = QFPasteboard::getGeneralPasteboard();
 *     board->clearContents();
 *     board->writeObjectForType(path->getPosixPath(), QFSTR("QFPosixPathPboardType"));
 *     auto* text = dynamic_cast<QFString*>(board->readObjectForType(QFSTR("QFPosixPathPboardType")));
 */
class QFPasteboard : public QFObject {
public:
    static QFPasteboard* getGeneralPasteboard();
    /** The pasteboard "dragClipboard" of the drag in progress, kept for the process. */
    static QFPasteboard* getDragPasteboard();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** Removes every entry. */
    void clearContents();
    /** Archives the object under the type, replacing an entry of that type; false (nothing
     *  stored) for a null object or type, or an object that cannot be archived. */
    bool writeObjectForType(QFObject* object, QFString* type);
    /** The entry of the type decoded anew; null when there is none. */
    QFObject* readObjectForType(QFString* type);
    /** The data object on offer (an incoming drag's); the pasteboard keeps a reference until
     *  another replaces it or null drops it. */
    void setOfferedDataObject(QFWindowsDataObject* dataObject);
    QFWindowsDataObject* getOfferedDataObject() const { return _offered; }

private:
    QFDictionary* _entries = nullptr; // type to archived bytes
    QFWindowsDataObject* _offered = nullptr;
};
