#pragma once

#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Objects/QFObject.h"

#include <unordered_set>

class QFDictionary;
class QFFilePath;
class QFList;
class QFString;
class QFUIDesignerDoc;
class QFWindow;

/**
 * Loads UI documents: keyed archives whose root is a QFUIDesignerDoc, found by name as ".qfui"
 * files in the folders of the UI search path (the folder added last is searched first). The
 * caller's name table supplies objects by name ("Files Owner", "EditingContext", ...), which
 * take the place of the archived objects of that name; custom classes are made when they are
 * registered (else their placeholder stands in); the connections are established; every object
 * made by the load is then awakened; windows are localized.
 *
 * While a document loads, its folder (and, for a "<language>.lproj" folder, the folder above)
 * are extra resource folders of the application, and the keyed unarchiver's parse cache is on.
 * Both are put back as they were however the load ends, also when it raises.
 *
 * Ownership: a loader is made per load and autoreleased; it keeps the document, the decoded
 * objects and the name table until it goes. The caller keeps the name table, which afterwards
 * maps every name of the document to its object. Thread: the user-interface thread; the search
 * path and the parse-cache switch are process-wide and not locked.
 *
 *     QFDictionary* names = QFAutorelease(QFNew<QFDictionary>());
 *     names->setObjectForKey(controller, QFSTR("Files Owner"));
 *     if (!QFUIDLoader::loadUIDocument(QFSTR("Inspector"), names))
 *         ...; // logged: not found, or no UI document
 */
class QFUIDLoader : public QFObject, public QFKeyValueUnarchiverDelegate {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    // The UI search path.
    static void addResourceSearchPath(QFFilePath* folder);
    /** The folders in the order added; null before the first. */
    static QFList* getResourceSearchPath();
    /** "<uiName>.QFUI", else "<uiName>.qfui", in the folders from the last added to the first;
     *  null and a log naming the folders when there is none. */
    static QFFilePath* getPathForUIName(QFString* uiName);
    /** The document read as a property list; null when missing or unreadable. */
    static QFDictionary* getDictionaryForUIName(QFString* uiName);
    /** A top-level value of that property list. */
    static QFObject* getValueForKeyInUI(QFString* uiName, QFString* key);
    /** Finds and loads the document with a new autoreleased loader; false when it is missing
     *  or holds no UI document. Exceptions raised while loading reach the caller. */
    static bool loadUIDocument(QFString* uiName, QFDictionary* nameTable);
    /** As loadUIDocument with a new name table mapping "Files Owner" to the owner. */
    static bool loadUIDocumentWithFilesOwner(QFString* uiName, QFObject* owner);

    /** True when the file held a QFUIDesignerDoc. A null table is replaced by a new one. */
    bool loadResource(QFFilePath* filePath, QFDictionary* nameTable);
    /** A Files Owner made by the load is told "isControllingWindow" = true. */
    void setMarksFilesOwnerControllingWindow(bool flag) { _marksFilesOwnerControllingWindow = flag; }
    QFUIDesignerDoc* getDocument() { return _document; }
    QFList* getDecodedObjects() { return _decodedObjects; }
    QFDictionary* getNameTable() { return _nameTable; }
    QFFilePath* getFilePath() { return _filePath; }

    // What the unarchiver asks.
    QFObject* createObjectForDictionary(QFKeyValueUnarchiver* unarchiver, QFDictionary* dictionary) override;
    void willDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary) override;
    void didDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary) override;

private:
    /** Reads, connects and awakens; the set-up and clean-up are the caller's. */
    bool _readDocument(QFKeyValueUnarchiver* unarchiver);
    /** Puts back a dictionary emptied for its decoding. */
    void _restoreSavedDictionary();
    QFObject* _createCustomObject(QFString* classname, QFString* placeholderName);

    QFUIDesignerDoc* _document = nullptr;
    QFList* _decodedObjects = nullptr;
    QFDictionary* _nameTable = nullptr;
    QFDictionary* _savedDictionary = nullptr;
    QFDictionary* _emptiedDictionary = nullptr; // not retained: the document holds it
    QFFilePath* _filePath = nullptr;
    bool _marksFilesOwnerControllingWindow = false;
    // Objects the load was given rather than made (named objects, running class descriptions,
    // the appearance's images): they are not awakened again; the shared ones (descriptions and
    // images) read nothing and take no connection.
    std::unordered_set<QFObject*> _suppliedObjects;
    std::unordered_set<QFObject*> _undecodedObjects;
};

/** A new autoreleased list of the table's values that are kinds of the class, in table order. */
QFList* QFUIDLoaderGetObjectsOfClass(QFDictionary* nameTable, QFString* classname);
/** The owner's "window" when it is a window; else the table's only window; of several, the
 *  one named "Window" (logged and null when there is none). */
QFWindow* QFUIDLoaderFindWindow(QFObject* owner, QFDictionary* nameTable);
/** As QFUIDLoaderFindWindow for "displayGroup", QFDisplayGroup and "DisplayGroup". */
QFObject* QFUIDLoaderFindDisplayGroup(QFObject* owner, QFDictionary* nameTable);
/** Display groups of the table without an editing context (or object provider) get this one. */
void QFUIDLoaderSetEditingContext(QFObject* editingContext, QFDictionary* nameTable);
