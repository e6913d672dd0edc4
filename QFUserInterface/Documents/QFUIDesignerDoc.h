#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFClassModel;
class QFCoder;
class QFDictionary;
class QFList;
class QFUIDObjectConnection;

/**
 * The root of a UI document: its top-level objects (windows, menus, controllers), the
 * connections that wire them to each other and to the document's owner, and the class
 * descriptions of the custom classes they use. The designer's object names and custom class
 * names travel only in binary archives; in keyed archives each object dictionary carries its own.
 *
 * Ownership: retains its lists, its class model and its dictionaries. Thread: the
 * user-interface thread.
 */
class QFUIDesignerDoc : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Without the designer's name dictionaries. */
    QFList* getArchivedKeys(QFCoder* coder) override;
    /** Also hands a "classDescriptions" list on to awakeAfterUnarchiving through the coder. */
    void decodeValuesWithCoder(QFCoder* coder) override;
    /** Gives the class model the descriptions the archive listed. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    QFList* getRootObjects() { return _rootObjects; }
    /** Stores a copy. */
    void setRootObjects(QFList* rootObjects);
    void addRootObject(QFObject* object);
    void removeRootObject(QFObject* object);
    QFList* getConnections() { return _connections; }
    QFClassModel* getClassModel() { return _classModel; }
    QFList* getClassDescriptions();
    QFList* getClassnames();
    void setClassDescriptions(QFList* classDescriptions);
    QFDictionary* getObjectNames() { return _objectNames; }
    QFDictionary* getObjectCustomClassNames() { return _objectCustomClassNames; }
    QFDictionary* getObjectCustomAttributes() { return _objectCustomAttributes; }

    // Recorded edits of the designer.
    void editObjectNames(QFDictionary* names);
    void editObjectCustomClassNames(QFDictionary* names);
    void editConnectionsByAddingObject(QFUIDObjectConnection* connection);
    void editConnectionsByRemovingObject(QFUIDObjectConnection* connection);
    /** Disconnects the connection, then removes it. */
    void removeFromConnections(QFUIDObjectConnection* connection);
    /** Not offered: raises "QFNotImplementedException". */
    QFList* getObjects();

private:
    QFList* _rootObjects = nullptr;
    QFList* _connections = nullptr;
    QFClassModel* _classModel = nullptr;
    QFDictionary* _objectNames = nullptr;
    QFDictionary* _objectCustomClassNames = nullptr;
    QFDictionary* _objectCustomAttributes = nullptr;
};
