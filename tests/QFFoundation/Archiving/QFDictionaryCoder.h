#pragma once

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <functional>

/** A keyed coder over one dictionary, enough to drive automatic coding: references are kept
 *  apart from objects so a test can tell which form a member took. */
class QFDictionaryCoder : public QFCoder {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFDictionaryCoder", "QFCoder", &QFMakeBare<QFDictionaryCoder> };
        static QFClassSlot slot;
        return slot.describe<QFCoder>(kRecord, this);
    }
    void initObject() override
    {
        QFCoder::initObject();
        values = QFNew<QFDictionary>();
        references = QFNew<QFDictionary>();
    }
    void releaseObjects() override
    {
        QFRelease(values);
        QFRelease(references);
        QFCoder::releaseObjects();
    }
    bool isKeyedArchiver() override { return true; }
    bool isKeyedUnarchiver() override { return true; }
    void encodeObjectForKey(QFObject* object, QFString* key) override
    {
        if (object)
            values->setObjectForKey(object, key);
    }
    void encodeObjectReferenceForKey(QFObject* object, QFString* key) override
    {
        if (object)
            references->setObjectForKey(object, key);
    }
    QFObject* decodeObjectForKey(QFString* key) override { return values->getObjectForKey(key); }
    bool hasObjectForKey(QFString* key) override { return values->containsKey(key); }

    // What a keyed coder does around each object: the done signal ends the object normally.
    void code(const std::function<void()>& body)
    {
        QFGuard(body, [](QFException* e) {
            if (!e->hasName("QFCodingDoneSignal"))
                e->raise();
        });
    }

    QFDictionary* values = nullptr;
    QFDictionary* references = nullptr;
};
