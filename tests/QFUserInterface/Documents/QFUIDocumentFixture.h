/*
 * Test helpers for UI documents: a builder that writes text property-list documents, a temporary
 * folder to hold them, and two model classes that documents can name and tests can count on. The
 * builder gives ids from 1 upward in call order, and each helper returns the id of the outermost
 * object it wrote, so nested helpers write their inner objects first. Objects and connections are
 * gathered first; text() or write() then adds the root and connection lists and places the
 * document as object 0. The display group and the test association describe their archived members
 * and a method table for reflective calls.
 */
#pragma once

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

/**
 * Writes small UI documents as text property lists, the way the designer's keyed archives read:
 * the document is object 0, every other object a dictionary with "@id" and "@isa", references
 * as "@key" = id. Views, windows and lists are written from the few values a test needs.
 *
 *     QFUIDocumentBuilder doc;
 *     int window = doc.window(200, 100, doc.rootView(200, 100, { doc.view(10, 10, 80, 20, "field") }), "Window");
 *     doc.connect(doc.owner("QFViewController"), "window", window);
 *     doc.write(folder / "Panel.qfui", { window });
 */
class QFUIDocumentBuilder {
public:
    /** Any object; the values are text property-list pairs ("key = value; ..."). */
    int object(const std::string& isa, const std::string& values = "", const std::string& name = "",
               const std::string& customClass = "")
    {
        /* Ids start at 1 because text() reserves 0 for the document; the id is the object's
           position after the push, e.g. the third object gets 3. */
        const int id = static_cast<int>(_objects.size()) + 1;
        /* Values are pasted as given, so they must already be "key = value;" pairs; name and
           customClass are quoted but not escaped. */
        std::string text = "{ \"@id\" = " + std::to_string(id) + "; \"@isa\" = \"" + isa + "\"; " + values;
        if (!name.empty())
            text += " UIDObjectName = \"" + name + "\";";
        if (!customClass.empty())
            text += " UIDCustomClassName = \"" + customClass + "\";";
        _objects.push_back(text + " }");
        return id;
    }

    /* E.g. ids {4, 7} give "count = 2; "@0" = 4; "@1" = 7;". */
    int list(const std::vector<int>& ids)
    {
        std::string values = "count = " + std::to_string(ids.size()) + ";";
        for (size_t i = 0; i < ids.size(); i++)
            values += " \"@" + std::to_string(i) + "\" = " + std::to_string(ids[i]) + ";";
        return object("QFList", values);
    }

    static std::string frame(float x, float y, float width, float height)
    {
        /* Each number is written as a truncated integer, so 10.7 becomes 10. */
        return "frame = \"" + number(x) + "," + number(y) + "," + number(width) + "," + number(height) + "\";";
    }

    int view(float x, float y, float width, float height, const std::string& name = "", const std::string& isa = "QFView",
             const std::string& customClass = "")
    {
        return object(isa, frame(x, y, width, height), name, customClass);
    }

    int rootView(float width, float height, const std::vector<int>& subviews)
    {
        /* The subview list is written before the root view and so gets the lower id. */
        return object("QFRootView", frame(0, 0, width, height) + " \"@subviews\" = " + std::to_string(list(subviews)) + ";");
    }

    /** A window without the floating bit, so it never needs a display. */
    int window(float width, float height, int rootView, const std::string& name = "", float minWidth = 16, float minHeight = 16,
               const std::string& extra = "")
    {
        /* The extra pairs are appended after the root view reference. */
        return object("QFWindow",
                      "styleMask = 0; contentSize = \"" + number(width) + "," + number(height) + "\"; minContentSize = \""
                          + number(minWidth) + "," + number(minHeight) + "\"; \"@rootView\" = " + std::to_string(rootView) + "; "
                          + extra,
                      name);
    }

    /** The document's "Files Owner", of the custom class when one is given. */
    int owner(const std::string& isa, const std::string& customClass = "")
    {
        return object(isa, "", "Files Owner", customClass);
    }

    void connect(int from, const std::string& property, int to, bool establish = true)
    {
        /* The connection's id is recorded so that text() lists it under "@connections"; establish
           false writes NO. */
        _connections.push_back(object("QFUIDObjectConnection", "\"@object\" = " + std::to_string(from) + "; propertyName = \""
                                                                   + property + "\"; \"@target\" = " + std::to_string(to)
                                                                   + "; ownsTarget = NO; needsToBeEstablished = "
                                                                   + (establish ? "YES" : "NO") + ";"));
    }

    std::string text(const std::vector<int>& roots, const std::string& rootIsa = "QFUIDesignerDoc")
    {
        /* Each call appends two new lists to the objects, so calling text() or write() again adds
           two more lists with fresh ids. */
        const int rootList = list(roots);
        const int connectionList = list(_connections);
        /* Object 0 is written first and refers to the two lists by id. */
        std::string text = "{ objects = ( { \"@id\" = 0; \"@isa\" = \"" + rootIsa + "\"; \"@rootObjects\" = " + std::to_string(rootList)
            + "; \"@connections\" = " + std::to_string(connectionList) + "; }";
        for (const std::string& object : _objects)
            text += ",\n" + object;
        /* Closes the objects array and the outer dictionary. */
        return text + "\n); }\n";
    }

    void write(const std::string& path, const std::vector<int>& roots, const std::string& rootIsa = "QFUIDesignerDoc")
    {
        /* Parent folders are created first so that the stream can open the file. */
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text(roots, rootIsa);
    }

private:
    static std::string number(float value)
    {
        /* Truncates toward zero, e.g. -0.5 becomes 0. */
        return std::to_string(static_cast<int>(value));
    }

    /* Each entry is the full text of one object, written in id order. */
    std::vector<std::string> _objects;
    /* The ids of the connections, in the order connect() was called. */
    std::vector<int> _connections;
};

/** A fresh folder of UI documents for one test, removed afterwards. The UI search path lives
 *  for the process, so each folder is added to it once and searched first from then on. */
class QFUIDocumentFolder {
public:
    QFUIDocumentFolder()
    {
        /* mkdtemp replaces the XXXXXX in place, which is why it is given the string's buffer. */
        std::string pattern = (std::filesystem::temp_directory_path() / "fennic-uidoc-XXXXXX").string();
        /* On failure the path stays empty, and the destructor then removes nothing. */
        if (::mkdtemp(pattern.data()))
            _path = pattern;
    }
    ~QFUIDocumentFolder()
    {
        /* The error_code overload keeps a failed removal from throwing out of the destructor. */
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    /* Copies are deleted so that only one object removes the folder. */
    QFUIDocumentFolder(const QFUIDocumentFolder&) = delete;
    QFUIDocumentFolder& operator=(const QFUIDocumentFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }
    QFFilePath* filePath(const std::string& name = "") const
    {
        /* An empty name gives the folder itself. */
        return QFFilePath::createWithPosixPath(QFString::createWithCString((name.empty() ? _path : *this / name).c_str()));
    }

private:
    std::string _path;
};

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodTable.h"

/**
 * A display group as UI documents use one (the model layer's is not part of this program): it
 * keeps an editing context, an object provider, the objects it was given and its bindings.
 */
class QFDisplayGroup : public QFObject {
public:
    /* Lists the members an archive reads and writes: two to-one members and one to-many member;
       the object array and the counter are not among them. */
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_TO_ONE(QFDisplayGroup, _editingContext, "QFObject"),
            QF_TO_ONE(QFDisplayGroup, _objectProvider, "QFObject"),
            QF_TO_MANY(QFDisplayGroup, _associations, "QFObject"),
        };
        static constexpr QFClassRecord kRecord { "QFDisplayGroup", "QFObject", &QFMakeBare<QFDisplayGroup>, kMembers };
        /* A function-local static, so the description is built on first use and shared from then
           on. */
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    /* Releases all four reference fields before the base class releases its own. */
    void releaseObjects() override
    {
        QFRelease(_editingContext);
        QFRelease(_objectProvider);
        QFRelease(_associations);
        QFRelease(_objectArray);
        QFObject::releaseObjects();
    }
    /* The method table is searched first; unknown selectors go to QFObject. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override
    {
        if (const QFMethodRow<QFDisplayGroup>* row = QFFindMethod<QFDisplayGroup>(methods(), selector))
            return row->invoke(this, arguments);
        return QFObject::invokeSelectorWithArguments(selector, arguments);
    }
    bool respondsToSelector(const char* selector) override
    {
        return QFAnnouncesMethod<QFDisplayGroup>(methods(), selector) || QFObject::respondsToSelector(selector);
    }

    /* Copies the given list into a new one, so later changes to the caller's list are not seen;
       null gives an empty list; every call adds one to the counter. */
    void setObjectArray(QFList* objects)
    {
        QFList* copy = QFNew<QFList>();
        if (objects)
            copy->addObjectsFromList(objects);
        QFRelease(_objectArray);
        _objectArray = copy;
        objectArrayCount++;
    }
    QFList* getObjectArray() { return _objectArray; }
    QFList* getAssociations() { return _associations; }
    void addAssociation(QFObject* association)
    {
        /* The list is created on the first association. */
        if (!_associations)
            _associations = QFNew<QFList>();
        _associations->addObject(association);
    }

    QFObject* _editingContext = nullptr;
    QFObject* _objectProvider = nullptr;
    QFList* _associations = nullptr;
    QFList* _objectArray = nullptr;
    /* How many times setObjectArray ran, directly or through the method table. */
    int objectArrayCount = 0;

private:
    static std::span<const QFMethodRow<QFDisplayGroup>> methods()
    {
        static constexpr QFMethodRow<QFDisplayGroup> kMethods[] {
            QF_METHOD(QFDisplayGroup, setObjectArray),
            QF_METHOD(QFDisplayGroup, getObjectArray),
            QF_METHOD(QFDisplayGroup, getAssociations),
        };
        return kMethods;
    }
};

/** A binding of a control to a display group: its object, and how often it was connected and broken. */
class QFUIDTestAssociation : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        /* Only the object is archived; the two counters start at zero in every new instance. */
        static constexpr QFMemberRow kMembers[] { QF_TO_ONE(QFUIDTestAssociation, _object, "QFObject") };
        static constexpr QFClassRecord kRecord { "QFUIDTestAssociation", "QFObject", &QFMakeBare<QFUIDTestAssociation>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        QFRelease(_object);
        QFObject::releaseObjects();
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override
    {
        if (const QFMethodRow<QFUIDTestAssociation>* row = QFFindMethod<QFUIDTestAssociation>(methods(), selector))
            return row->invoke(this, arguments);
        return QFObject::invokeSelectorWithArguments(selector, arguments);
    }
    bool respondsToSelector(const char* selector) override
    {
        return QFAnnouncesMethod<QFUIDTestAssociation>(methods(), selector) || QFObject::respondsToSelector(selector);
    }

    QFObject* getObject() { return _object; }
    void setObject(QFObject* object) { QFAssign(_object, object); }
    /* Each call adds one to its counter, which the tests read directly. */
    void establishConnection() { established++; }
    void breakConnection() { broken++; }

    QFObject* _object = nullptr;
    int established = 0;
    int broken = 0;

private:
    static std::span<const QFMethodRow<QFUIDTestAssociation>> methods()
    {
        static constexpr QFMethodRow<QFUIDTestAssociation> kMethods[] {
            QF_METHOD(QFUIDTestAssociation, getObject),
            QF_METHOD(QFUIDTestAssociation, setObject),
            QF_METHOD(QFUIDTestAssociation, establishConnection),
            QF_METHOD(QFUIDTestAssociation, breakConnection),
        };
        return kMethods;
    }
};
