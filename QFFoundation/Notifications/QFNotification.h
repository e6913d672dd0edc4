#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDictionary;
class QFString;

/**
 * One named event: its name, the object that posted it and optional extra information. The
 * notification retains all three. Made by notification centres when something is posted and
 * handed to the observers' handleNotification; use it on the thread that receives it.
 */
class QFNotification : public QFObject {
public:
    /** Autoreleased. */
    static QFNotification* createWithNameSenderAndUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo);

    QFClassDescription* getClassDescription() override;
    /** Releases nothing when the sender has gone, since it cannot be released again. */
    void releaseObjects() override;
    /** Positional coders: the name and the user info in full, the sender as a reference. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** "<name> from <sender> with <user info>", with words for a missing sender or user info. */
    QFString* getObjectDescription() override;
    /** "0x<address> <name>" */
    QFString* getDescription() override;

    QFString* getName() { return _name; }
    QFObject* getSender() { return _sender; }
    QFDictionary* getUserInfo() { return _userInfo; }
    /** The previous name goes to the autorelease pool, so it outlives a caller still reading it. */
    void setName(QFString* name);
    /** The previous sender goes to the autorelease pool. */
    void setSender(QFObject* sender);
    void setUserInfo(QFDictionary* userInfo);

private:
    QFString* _name = nullptr;
    QFObject* _sender = nullptr;
    QFDictionary* _userInfo = nullptr;
};
