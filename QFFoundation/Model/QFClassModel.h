#pragma once

#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFDictionary;
class QFFilePath;
class QFList;
class QFRelationship;
class QFString;

/**
 * A named, editable collection of class descriptions, in a tree of models: name look-ups go
 * through the root model, so a model finds what its siblings describe. The class registry keeps
 * one, and design documents that define classes of their own keep one each. A model is written
 * to and read from a file as a keyed archive; a class the program already registered is taken
 * from the registry, and the file's copy of it is not decoded into it.
 *
 * When a description of the model gets a new class name (its undoable _editClassname), every
 * base-class name and every relationship's source and destination class name that named the
 * old one follows, through their own undoable edits, so one undo step restores all of them;
 * "QFClassModelClassnameDidEditFromToNotification" is posted at once. A relationship's new name
 * (_editNameToDestination) is followed by the name to source of the relationships that lead
 * back to its class ("QFClassModelRelationshipNameDidEditFromToNotification").
 *
 * Ownership: retains its name, its descriptions, its submodels, the submodel names and the user
 * info; the supermodel is not retained. A description belongs to one model at a time (its class
 * model, not retained): adding sets it, removing clears it, and a model that goes clears it in
 * the descriptions that still name it. Thread: the user-interface thread. Raises
 * "QFAssertionException" for getClassDescriptionWithName without a name.
 *
 *     QFClassModel* model = QFAutorelease(QFNew<QFClassModel>());
 *     model->readFromFile(path);
 *     QFClassDescription* view = model->getClassDescriptionWithName(QFSTR("TRNoteView"));
 */
class QFClassModel : public QFObject, public QFKeyValueUnarchiverDelegate {
public:
    QFClassDescription* getClassDescription() override;
    /** Empty lists; editable. */
    void initObject() override;
    void releaseObjects() override;
    /** Descriptions without a class model get this one. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** "setName", "getName", "_editClassDescriptions", "getClassDescriptions",
     *  "getClassDescriptionNames", "getUserInfo", "setIsEditable", "_editIsEditable" and
     *  "isEditable"; none of them announced to respondsToSelector. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    virtual void setName(QFString* name);
    virtual QFString* getName();
    /** The own list takes over the elements; their class models are not changed. */
    virtual void setClassDescriptions(QFList* classDescriptions);
    virtual QFList* getClassDescriptions();
    /** New and autoreleased: the own descriptions, then every submodel's, depth first. */
    virtual QFList* getAllClassDescriptions();
    /** The longest prefix all non-empty class names share; null for none. Autoreleased. */
    virtual QFString* getClassnamePrefix();
    /** Appended unless an equal one is there; this model becomes its class model. */
    virtual void addClassDescription(QFClassDescription* description);
    /** Its class model is cleared when the model holds it. */
    virtual void removeClassDescription(QFClassDescription* description);
    /** Announced as a change of "classDescriptions" (so an editing context records it), then set. */
    virtual void _editClassDescriptions(QFList* classDescriptions);
    virtual void setSubmodels(QFList* submodels);
    virtual QFList* getSubmodels();
    /** Appended when absent; this model becomes its supermodel. */
    virtual void addSubmodel(QFClassModel* submodel);
    virtual void removeSubmodel(QFClassModel* submodel);
    virtual void setSupermodel(QFClassModel* supermodel);
    virtual QFClassModel* getSupermodel();
    virtual void setIsEditable(bool isEditable);
    virtual bool isEditable();
    /** Records the old flag as its undo step, then sets it. */
    virtual void _editIsEditable(bool isEditable);
    /** A keyed archive (XML) of {"classdescriptions", "submodelnames", "userInfo" when there is
     *  one}; false when it cannot be written. */
    virtual bool writeToFile(QFFilePath* filePath);
    /** The descriptions, submodel names and user info of the file, and the file's name without
     *  extension as the model's name. A file that cannot be read, or whose content is not such
     *  a model, leaves the model unchanged; false then. A file holding only a list of
     *  descriptions (an older form) is read as such. */
    virtual bool readFromFile(QFFilePath* filePath);
    /** Takes each description out of the model and enters it in the class registry. */
    virtual void registerClassDescriptions();
    /** Each description the registry knows by name is replaced, in place, by the registered one. */
    virtual void replaceWithRegisteredClassDescriptions();
    /** The first of the root model's getAllClassDescriptions with the name; null for none. */
    virtual QFClassDescription* getClassDescriptionWithName(QFString* name);
    /** New and autoreleased. */
    virtual QFList* getClassDescriptionNames();
    virtual QFList* getAllClassDescriptionNames();
    /** By class name. */
    virtual void sortClassDescriptions();
    /** Copies of the other model's descriptions replace those of the same name; its submodels
     *  are added. */
    virtual void addContentsOfModel(QFClassModel* model);
    virtual QFClassModel* getRootModel();
    /** The submodel names become those of the current submodels. */
    virtual void updateSubmodelNames();
    virtual QFList* getSubmodelNames();
    virtual void setSubmodelNames(QFList* names);
    /** Made empty on the first request. */
    virtual QFDictionary* getUserInfo();
    /** Told by a description of this model that took a new class name. */
    virtual void classnameDidEdit(QFClassDescription* description, QFString* oldName, QFString* newName);
    /** Told by a relationship of one of this model's descriptions that took a new name. */
    virtual void relationshipNameDidEdit(QFRelationship* relationship, QFString* oldName, QFString* newName);

    // While a file is read: registered classes stand in for the file's descriptions of them.
    QFObject* createObjectForDictionary(QFKeyValueUnarchiver* unarchiver, QFDictionary* dictionary) override;
    void willDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary) override;
    void didDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary) override;

private:
    void _collectClassDescriptions(QFList* all);
    void _collectClassDescriptionNames(QFList* all);

    QFString* _name = nullptr;
    QFList* _classDescriptions = nullptr;
    QFClassModel* _supermodel = nullptr;
    QFList* _submodels = nullptr;
    QFList* _submodelNames = nullptr;
    bool _isEditable = false;
    QFDictionary* _savedDictionary = nullptr;
    QFDictionary* _userInfo = nullptr;
};
