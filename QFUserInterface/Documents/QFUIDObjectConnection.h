#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFCoder;
class QFString;

/**
 * One outlet of a UI document: a property of an object that names another object of the
 * document (or the document's owner). The loader sets the property when the connection says it
 * needs to be established; structural links the designer records (a view's "subviews") are read
 * with the objects themselves and left alone.
 *
 * Ownership: retains the object, the property name and the target for as long as it lives.
 * Thread: the user-interface thread.
 *
 *     QFUIDObjectConnection* outlet = QFAutorelease(QFNew<QFUIDObjectConnection>());
 *     outlet->setConnection(controller, QFSTR("window"), window, false, true);
 *     outlet->establish(); // controller->setValueForKey(window, "window")
 */
class QFUIDObjectConnection : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    virtual void setConnection(QFObject* object, QFString* propertyName, QFObject* target, bool ownsTarget,
                               bool needsToBeEstablished);
    virtual QFObject* getObject();
    virtual QFString* getPropertyName();
    virtual QFObject* getTarget();
    virtual bool ownsTarget();
    virtual bool needsToBeEstablished();
    /** The object's property named by the property name takes the target; nothing without an
     *  object. Raises what key-value coding raises for a key the object does not have. */
    virtual void establish();
    /** Nothing for an outlet. */
    virtual void disconnect();

protected:
    QFObject* _object = nullptr;
    QFString* _propertyName = nullptr;
    QFObject* _target = nullptr;
    bool _ownsTarget = false;
    bool _needsToBeEstablished = false;
};
