#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFFilePath;
class QFList;
class QFString;

/**
 * A kind of file: an identifier in reverse-domain style ("global.image.qbf"), a title shown to
 * the user, the file-name extensions (without the dot; the last one added is the default) and
 * the four-character type codes that mark it.
 *
 * The application registers its types once; everything else asks the process-wide registry:
 * the type of a path, the type of an extension or a type code. Extensions are found without
 * regard to ASCII case; when two registered types claim the same extension or code, the one
 * registered later answers. A path no registered type claims gets a new unnamed type titled
 * "Unknown", so every path has a type.
 *
 * Ownership: the registry retains the registered types; `create...` and the answers of the
 * look-ups that make new types are autoreleased, registered types are answered unretained.
 * Thread: the registry is guarded by a lock, so look-ups may come from any thread except the
 * audio thread; change a type's extensions, codes or name before other threads use it. Broken
 * preconditions raise "QFAssertionException".
 *
 *     QFFileType* bank = QFNew<QFFileType>();
 *     bank->setName(QFSTR("global.soundbank"));
 *     bank->addExtension(QFSTR("fenb"));
 *     QFFileType::registerFileType(bank);
 *     bank->release();
 */
class QFFileType : public QFObject {
public:
    /** Replaces a registered type equal to it and appends it to the registry. */
    static void registerFileType(QFFileType* fileType);
    /** Registers each in order; null does nothing. */
    static void registerFileTypes(QFList* fileTypes);
    /** The registered type of the extension, found exactly or else without ASCII case; null when none. */
    static QFFileType* getFileTypeForExtension(QFString* extension);
    /** The registered type of the path's extension; null for none or a path without a string. */
    static QFFileType* getRegisteredFileTypeForPath(QFFilePath* filePath);
    /** The registered type, else a new unnamed "Unknown" type with the path's extension. */
    static QFFileType* getFileTypeForPath(QFFilePath* filePath);
    /** Null for null; the list itself when it holds types only; otherwise a new list in which
     *  each string (an extension or a type code) becomes its registered type, else an "Unknown"
     *  type with that extension; empty strings are left out. */
    static QFList* getFileTypesForTypesOrExtensions(QFList* typesOrExtensions);
    /** A new list of the types' extensions in order, each once. */
    static QFList* getExtensionsForFileTypes(QFList* fileTypes);
    /** The name without its extension when that is one of the listed ones (types stand for
     *  their extensions); else the name. */
    static QFString* getNameByDeletingExtensionOfTypes(QFString* name, QFList* typesOrExtensions);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Equal names; or, for unnamed types, the extensions as the rules of the registry say. */
    bool isEqual(QFObject* other) override;
    /** One value for every type: an unnamed type equals named ones by a shared extension,
     *  which no narrower hash could follow. */
    uintptr_t getHash() override;

    void setName(QFString* name);
    QFString* getName();
    void setTitle(QFString* title);
    QFString* getTitle();
    /** Not empty. */
    void addExtension(QFString* extension);
    QFList* getExtensions();
    /** The last extension added; null when there is none. */
    QFString* getDefaultExtension();
    /** Exactly four characters. */
    void addHFSType(QFString* hfsType);
    QFList* getHFSTypes();

private:
    /** Drops the look-up tables when this type is registered. */
    void _registeredTypeChanged();

    QFString* _title = nullptr;
    QFString* _name = nullptr;
    QFList* _extensions = nullptr;
    QFList* _hfsTypes = nullptr;
};
