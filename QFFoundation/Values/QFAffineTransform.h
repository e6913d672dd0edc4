#pragma once

#include "QFFoundation/Objects/QFObject.h"

/**
 * A 2-D affine transform: the matrix m11, m12, m21, m22 and the offset dx, dy, in the order of a
 * GDI+ matrix. Graphics contexts keep one as their current transform. A new transform is the
 * identity.
 *
 * Ownership as for every object; a transform changes in place, so it belongs to one thread.
 *
 *     QFAffineTransform* t = QFNew<QFAffineTransform>(); // identity, belongs to the caller
 *     t->translate(3, 4);
 */
class QFAffineTransform : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** True for the transform itself and for one with the same six numbers; false for null and
     *  other classes. */
    bool isEqual(QFObject* other) override;
    /** Derived from the six numbers, so that equal transforms hash alike; changes with them. */
    uintptr_t getHash() override;

    void setMatrix(float m11, float m12, float m21, float m22, float dx, float dy);
    void getMatrix(float& m11, float& m12, float& m21, float& m22, float& dx, float& dy);
    /** Copies the other transform's numbers; nothing for null. */
    void setTransform(QFAffineTransform* transform);
    /** Adds to the offset alone: the matrix stays, there is no matrix product. */
    void translate(float x, float y);

private:
    float _m11 = 0.0f;
    float _m12 = 0.0f;
    float _m21 = 0.0f;
    float _m22 = 0.0f;
    float _dx = 0.0f;
    float _dy = 0.0f;
};
