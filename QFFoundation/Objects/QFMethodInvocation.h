#pragma once

#include "QFFoundation/Objects/QFInvocationArgument.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <span>
#include <string>

class QFList;
class QFStorage;

/**
 * One entry of an argument storage: entry 0 is the result, entries 1 to n the arguments, in
 * the order of the signature's letters. The room holds every accepted letter's value; object,
 * untyped-pointer and C-text letters ('@', '^', '*') keep a full pointer. An entry never set
 * reads as zero or null.
 */
struct QFMethodArgumentEntry {
    char type;    // the signature letter
    int32_t size; // the bytes of the value in the room: 0 for 'v'
    alignas(8) unsigned char room[16];
};

/** The letters a signature may hold and the bytes each stores: 0 for 'v', 1 for 'b' and 'c', 2
 *  for 's', 4 for 'i' and 'f', 8 for 'd', 'C' and 'P', 16 for 'R', pointer-sized for '@', '^'
 *  and '*'; -1 for any other letter. */
int32_t QFMethodArgumentSize(char letter);

// Typed access to an argument storage, for dispatchers written by hand; the method tables of
// QFMethodTable.h use the same conversions. The type texts are "bool", "char", "int", "float",
// "double", "QFRect", "QFSize", "QFPoint", "QFRange", and any text holding "*" for an object or
// pointer ("QFString *").
//
// A scalar read from an object entry converts a QFNumber, QFValue or QFString in the calling
// thread's conversion scratch, valid until the thread's next conversion. A scalar read from an
// entry of another scalar letter is converted too. An index outside the storage or an entry that
// cannot become the type raises "QFInvalidArgumentException" (after which the answer points at
// zeros).

/** The address of the argument's value as the type names it; for a type text outside the list,
 *  the entry's own value. */
void* QFGetTypedMethodInvocationArgumentPointerAtIndex(const char* type, int32_t index, QFStorage* arguments);
/** Stores the value of the named C type at the address: boxed for an object entry, converted for
 *  a scalar entry of another letter. A type text outside the list logs
 *  "QFSetTypedMethodInvocationArgumentPointerAtIndex() failed." and stores nothing, since the
 *  value's width is unknown. */
void QFSetTypedMethodInvocationArgumentPointerAtIndex(const char* type, int32_t index, QFStorage* arguments, const void* value);

/**
 * A call recorded to run later: target, selector, signature letters (the result's first, "v@"
 * returns nothing and takes one object) and the argument values. Undo steps, get bindings and
 * action queues keep them and invoke them any number of times.
 *
 * Ownership: retains the target and every object stored in an object entry (arguments and the
 * result), and keeps its own copies of the selector and signature texts. Thread: one at a time.
 * Raises "QFAssertionException" for a missing target, selector or signature, a second signature
 * or an index outside the signature, and "QFInvalidArgumentException" for a value its letter
 * cannot take. A letter outside the accepted ones is a fatal error.
 *
 *     QFMethodInvocation* undo = QFMethodInvocation::createWithTarget(note, "setTitle", "v@", oldTitle);
 *     undo->invoke();
 */
class QFMethodInvocation : public QFObject {
public:
    /** Autoreleased. One value per letter, the result's included (pass null for an "@" result);
     *  'v' takes none. Missing values leave their entries empty. */
    template <class... Args>
    static QFMethodInvocation* createWithTarget(QFObject* target, const char* selector, const char* signature, const Args&... values)
    {
        const QFInvocationArgument arguments[] = { QFInvocationArgument(values)..., QFInvocationArgument(nullptr) };
        return createWithTargetAndArguments(target, selector, signature, std::span<const QFInvocationArgument>(arguments, sizeof...(Args)));
    }
    static QFMethodInvocation* createWithTargetAndArguments(QFObject* target, const char* selector, const char* signature,
                                                            std::span<const QFInvocationArgument> values);
    /** As createWithTarget, but the invocation belongs to the caller: for calls made and dropped
     *  at once, so the target is not kept until the pool drains. */
    template <class... Args>
    static QFMethodInvocation* newWithTarget(QFObject* target, const char* selector, const char* signature, const Args&... values)
    {
        const QFInvocationArgument arguments[] = { QFInvocationArgument(values)..., QFInvocationArgument(nullptr) };
        return newWithTargetAndArguments(target, selector, signature, std::span<const QFInvocationArgument>(arguments, sizeof...(Args)));
    }
    static QFMethodInvocation* newWithTargetAndArguments(QFObject* target, const char* selector, const char* signature,
                                                         std::span<const QFInvocationArgument> values);

    QFClassDescription* getClassDescription() override;
    /** "<target>->selector(<arguments>);"; the root's form while target, selector or signature is missing. */
    QFString* getObjectDescription() override;
    void releaseObjects() override;
    /** Positional coders: selector and signature as byte blocks, the target, a by-value
     *  storage of the entries' values (16 bytes each, numbers big-endian, addresses left out)
     *  and a list of the entries' objects (class version 1). Pointer and C-text arguments
     *  cannot outlive the process and decode as null. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Restores the decoded arguments. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** The text is copied. */
    void setSelector(const char* selector);
    /** Null until set. */
    const char* getSelector();
    /** Retained. */
    void setTarget(QFObject* target);
    QFObject* getTarget();
    /** Set once; builds one empty entry per letter. */
    void setMethodSignature(const char* signature);
    /** Null until set. */
    const char* getMethodSignature();
    /** Index -1 is the result, 0 the first argument. An object entry releases the object it held
     *  and retains the new one. */
    void setArgumentAtIndex(const QFInvocationArgument& value, int32_t index);
    /** Calls the target's invokeSelectorWithArguments; exceptions pass through. With an object
     *  result ('@') answers the object the result entry holds, else the dispatcher's answer (see
     *  QFObject::invokeSelectorWithArguments); 0 without target or selector. An object result
     *  stays retained by the invocation until the next invoke or its release. The invocation
     *  outlives the call, also when the called method drops the last other reference to it. */
    intptr_t invoke();

private:
    QFMethodArgumentEntry* _entryAtIndex(int32_t index);
    void _retainEntryObject(QFMethodArgumentEntry* entry);
    void _releaseEntryObject(QFMethodArgumentEntry* entry);

    std::string _selector;
    std::string _signature;
    bool _hasSelector = false;
    bool _hasSignature = false;
    QFObject* _target = nullptr;
    QFStorage* _arguments = nullptr; // QFMethodArgumentEntry by value, one per signature letter
    // The archived form of the arguments: made when the invocation is archived and kept while
    // the arguments stay the same, so both passes of an archiver meet the same objects; after
    // decoding, read once the whole graph is decoded.
    QFStorage* _archivedValues = nullptr;
    QFList* _archivedObjects = nullptr;
};
