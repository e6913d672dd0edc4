#pragma once

#include "QFUserInterface/Documents/QFUIDObjectConnection.h"

/**
 * A binding of a UI document: an association (the link between a control and a display group)
 * that is connected when the document loads and dropped when the designer removes it.
 *
 * The association is reached through its operations by name ("establishConnection",
 * "breakConnection"), so any object that offers them serves.
 *
 * Ownership: retains the association as well as what its base retains. Thread: the
 * user-interface thread.
 */
class QFUIDAssocConnection : public QFUIDObjectConnection {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    /** The association asks its object to connect to its display group. */
    void establish() override;
    /** The association lets go of its bindings. */
    void disconnect() override;

    /** Stores the three references; both flags become true. */
    virtual void setAssociation(QFObject* association, QFObject* object, QFObject* target);
    QFObject* getAssociation() { return _association; }

private:
    QFObject* _association = nullptr;
};
