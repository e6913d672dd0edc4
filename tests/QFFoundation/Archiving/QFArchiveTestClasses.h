/*
 * Provides hand-coded archivable classes and byte builders for the archiver tests.
 * QFArchiveTestNode writes an int, two objects in full and one object reference, and reads them
 * back in the same order. QFArchiveTestLeaf appends a rectangle and two booleans after its base's
 * fields, and each class records its own version under its own name. appendInt and appendString
 * spell typed values so tests can assemble expected streams byte by byte, and newNestedLists and
 * depthOfNestedLists build and measure chains of lists.
 */
#pragma once

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdint>
#include <string>
#include <vector>

/**
 * A hand-coded archivable node for the archive tests: a number, two objects archived in full
 * and one archived as a reference, all retained. Class version 2; `isMutable` is settable so
 * tests can show where objects that never change are numbered.
 */
class QFArchiveTestNode : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        /* The static slot builds the description once from this record: class name, superclass
           name and the factory for a bare instance. */
        static constexpr QFClassRecord kRecord { "QFArchiveTestNode", "QFObject", &QFMakeBare<QFArchiveTestNode> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    /* The value is stored directly and the objects go through the retaining setters, so the node
       owns whatever it is given; null leaves a slot empty. */
    static QFArchiveTestNode* create(int32_t value, QFObject* first = nullptr, QFObject* second = nullptr)
    {
        auto* node = QFAutorelease(QFNew<QFArchiveTestNode>());
        node->value = value;
        node->setFirst(first);
        node->setSecond(second);
        return node;
    }
    /* Releases the three retained slots before the base does its own release work. */
    void releaseObjects() override
    {
        QFRelease(first);
        QFRelease(second);
        QFRelease(reference);
        QFObject::releaseObjects();
    }
    /* Defaults to true; a test clears `mutableFlag` to make a node count as never changing. */
    bool isMutable() override { return mutableFlag; }
    void encodeWithCoder(QFCoder* coder) override
    {
        QFObject::encodeWithCoder(coder);
        /* The version is registered under this class's own name, so a subclass adds a second entry
           rather than overwriting this one. */
        coder->setVersionForClassname(QFSTR("QFArchiveTestNode"), 2);
        coder->encodeInt(value);
        coder->encodeObject(first);
        coder->encodeObject(second);
        /* Written as a reference only. The tests show it decodes to null unless the same object is
           also archived in full somewhere in the graph. */
        coder->encodeObjectReference(reference);
    }
    void initWithCoder(QFCoder* coder) override
    {
        QFObject::initWithCoder(coder);
        /* Stays -1 on nodes that were never decoded, so a test can tell decoded copies from
           originals. */
        decodedVersion = coder->getVersionForClassname(QFSTR("QFArchiveTestNode"));
        /* Reads must mirror encodeWithCoder's order (value, first, second, reference), because the
           stream holds no field names. */
        value = coder->decodeInt();
        QFAssign(first, coder->decodeObject());
        QFAssign(second, coder->decodeObject());
        QFAssign(reference, coder->decodeObject());
    }
    void awakeAfterUnarchiving(QFObject* unarchiver) override
    {
        QFObject::awakeAfterUnarchiving(unarchiver);
        /* Counts how often the unarchiver woke this object; the substitution test expects 1 for
           kept objects and 0 for a replaced one. */
        awakened++;
    }
    void setFirst(QFObject* object) { QFAssign(first, object); }
    void setSecond(QFObject* object) { QFAssign(second, object); }
    void setReference(QFObject* object) { QFAssign(reference, object); }

    int32_t value = 0;
    QFObject* first = nullptr;
    QFObject* second = nullptr;
    QFObject* reference = nullptr;
    bool mutableFlag = true;
    int32_t decodedVersion = -1;
    int32_t awakened = 0;
};

/** A node of a subclass that records its own version after its base's. */
class QFArchiveTestLeaf : public QFArchiveTestNode {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFArchiveTestLeaf", "QFArchiveTestNode", &QFMakeBare<QFArchiveTestLeaf> };
        static QFClassSlot slot;
        /* Unlike the base, passes its superclass type and `this` so the description links to
           QFArchiveTestNode's. */
        return slot.describe<QFArchiveTestNode>(kRecord, this);
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        /* Base fields come first, so a leaf's stream is a node's stream with the leaf fields
           appended. */
        QFArchiveTestNode::encodeWithCoder(coder);
        coder->setVersionForClassname(QFSTR("QFArchiveTestLeaf"), 5);
        coder->encodeRect(frame);
        /* Fixed values, so every leaf stream writes one true and one false and a test can check
           both spellings. */
        coder->encodeBool(true);
        coder->encodeBool(false);
    }
    void initWithCoder(QFCoder* coder) override
    {
        /* Must decode the base fields first, matching encodeWithCoder, before reading the
           rectangle and booleans. */
        QFArchiveTestNode::initWithCoder(coder);
        leafVersion = coder->getVersionForClassname(QFSTR("QFArchiveTestLeaf"));
        frame = coder->decodeRect();
        flags[0] = coder->decodeBool();
        flags[1] = coder->decodeBool();
    }

    QFRect frame {};
    bool flags[2] = {};
    int32_t leafVersion = -1;
};

/** Typed values as the archive spells them. */
inline void appendInt(std::vector<uint8_t>& out, int32_t value)
{
    /* A tag letter 'i' then four bytes, most significant first: 7 becomes 'i',0,0,0,7, and -1 goes
       through uint32 to four 0xFF bytes. */
    out.push_back('i');
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
}

inline void appendString(std::vector<uint8_t>& out, const std::string& text)
{
    /* A '*' tag, the length as a tagged int, then the raw characters with no terminator: "ab"
       becomes '*','i',0,0,0,2,'a','b'. */
    out.push_back('*');
    appendInt(out, static_cast<int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

/** Lists each holding the next, `depth` deep; the outermost, retained for the caller. */
inline QFList* newNestedLists(int32_t depth)
{
    /* Depth 3 runs the loop for levels 1 and 2 and gives three lists, while depth 1 or less gives
       one empty list. Each step releases the loop's own reference to the inner list once the outer
       list holds it. */
    QFList* inner = QFNew<QFList>();
    for (int32_t level = 1; level < depth; level++) {
        QFList* outer = QFNew<QFList>();
        outer->addObject(inner);
        inner->release();
        inner = outer;
    }
    return inner;
}

/** How many lists deep the first elements go, counting the root. */
inline int32_t depthOfNestedLists(QFObject* root)
{
    int32_t depth = 0;
    /* Follows element 0 while it is a list, and stops at an empty list or a non-list. A chain of
       three lists gives 3, and a root that is not a list gives 0. */
    for (auto* list = dynamic_cast<QFList*>(root); list; list = list->getCount() ? dynamic_cast<QFList*>(list->getObjectAtIndex(0)) : nullptr)
        depth++;
    return depth;
}
