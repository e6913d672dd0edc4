#include "QFFoundation/Containers/QFEnumerator.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <cstring>

QFEnumerator::~QFEnumerator()
{
    // Reached without releaseObjects only when an enumerator is deleted by hand (logged by the
    // root); the elements then keep their retain, but the block is not lost.
    QFFreeMemory(_objects);
}

QFClassDescription* QFEnumerator::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFEnumerator", "QFObject", &QFMakeBare<QFEnumerator> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFEnumerator::initWithObjects(QFObject* const* objects, int32_t count)
{
    _clear();
    if (count <= 0)
        return;
    QFAssertOr(objects, return);
    auto* block = static_cast<QFObject**>(QFAllocateMemory(static_cast<size_t>(count) * sizeof(QFObject*)));
    QFAssertOr(block, return);
    std::memcpy(block, objects, static_cast<size_t>(count) * sizeof(QFObject*));
    for (int32_t i = 0; i < count; i++) {
        if (block[i])
            block[i]->retain();
    }
    _objects = block;
    _count = count;
}

QFObject* QFEnumerator::nextObject()
{
    if (_position >= _count)
        return nullptr;
    return _objects[_position++];
}

void QFEnumerator::_clear()
{
    // The count drops first, so a release that reaches back into this enumerator finds it empty.
    QFObject** objects = _objects;
    const int32_t count = _count;
    _objects = nullptr;
    _count = 0;
    _position = 0;
    for (int32_t i = 0; i < count; i++) {
        QFObject* object = objects[i];
        objects[i] = nullptr;
        if (object)
            object->release();
    }
    QFFreeMemory(objects);
}

void QFEnumerator::releaseObjects()
{
    _clear();
    QFObject::releaseObjects();
}
