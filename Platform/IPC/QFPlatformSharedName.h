#pragma once

#include <string>
#include <string_view>

// Names of the objects that processes of one user share: shared memory, the mutexes and
// events inside it, and liveness locks. Each lives in the system's shared-memory namespace.

/**
 * The system name of a shared object: "/fennic-<user id>-" and the object's name with every
 * byte outside A-Z, a-z, 0-9, ".", "_" and "-" written as "%XX". Any bytes make a valid name
 * (a zero byte or a "/" included), two different names never meet, and another user's
 * objects never answer to this user's names. A name longer than the system takes is invalid
 * (errno ENAMETOOLONG); objects refuse to work with an invalid name.
 *
 * Made once and kept, so calls on the audio thread build nothing.
 */
class QFPlatformSharedName {
public:
    QFPlatformSharedName() = default;
    explicit QFPlatformSharedName(std::string_view name);

    bool isValid() const { return !_systemName.empty(); }
    /** The name the system knows; the empty text for an invalid name. */
    const char* getSystemName() const { return _systemName.c_str(); }

private:
    std::string _systemName;
};

enum class QFPlatformSharedOpening {
    existing,      // the object must be there
    fresh,         // made anew; an object left under the name is removed first
    existingOrNew, // the object there, else a new one
};

/** Opens the object for reading and writing; the descriptor is closed in child programs.
 *  New objects get mode 0600 and no content. An existing object must belong to this user and
 *  be closed to others (EACCES otherwise), so no one else can plant or read what this user's
 *  processes share. -1 on failure, with errno set. */
int QFPlatformOpenSharedObject(const QFPlatformSharedName& name, QFPlatformSharedOpening opening);

/** Removes the name; what processes have open of it stays theirs until they close it. True
 *  also when nothing has the name. */
bool QFPlatformDeleteSharedObject(const QFPlatformSharedName& name);

/** Whether an object of this user exists under the name. */
bool QFPlatformSharedObjectExists(const QFPlatformSharedName& name);
