/*
 * Keeps two hierarchical key/value stores, one file per root, behind key handles. Each public call
 * checks its handle and arguments, then goes through withStore, which takes a process mutex and a
 * lock file, and reloads a per-file cached tree when the file's identity, size or modification
 * time changed. It then runs a lambda on the tree and writes the tree back through
 * QFPlatformFileReplacement when the lambda reports a change. Handles hold only a root and a path
 * of names, so every call finds its key again by name, and a key removed meanwhile answers
 * QFRegistryErrorKeyDeleted.
 */
#include "Platform/Registry/QFPlatformRegistry.h"

#include "Platform/Files/QFPlatformFileReplacement.h"
#include "Platform/Files/QFPlatformUserFolders.h"
#include "Platform/Registry/QFPlatformRegistryStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A handle holds the root and the key names from the root down, spelled as they are stored. It
// never points into a tree, so it stays usable when load replaces the cached tree.
struct QFRegistryKey {
    QFRegistryRoot root;
    std::vector<std::string> path; // empty for the root itself
    bool writable;
    // Set only on the two static root handles, so that QFRegistryCloseKey leaves them alone.
    bool isRootHandle;
};

namespace {

// Larger stores are neither read nor written: nothing the framework writes comes near it.
constexpr off_t kLargestStore = off_t(64) << 20;

// Indexed by QFRegistryGetRootKey: 0 for currentUser, 1 for localMachine. They are writable, so
// keys can be created directly below a root.
QFRegistryKey gRootKeys[] = {
    { QFRegistryRoot::currentUser, {}, true, true },
    { QFRegistryRoot::localMachine, {}, true, true },
};

// The store's file name inside the registry folder; any root other than currentUser gets the
// machine name.
const char* rootName(QFRegistryRoot root)
{
    return root == QFRegistryRoot::currentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// What was last read of one file. Device, inode, size and modification time decide whether it must
// be read again. exists is false while the file was missing, and corrupt makes save move the file
// aside before replacing it. tree is non-null after every load.
struct CachedStore {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    bool exists = false;
    bool corrupt = false;
    std::unique_ptr<QFRegistryNode> tree;
};

std::mutex gMutex;
// Guarded by gMutex; an entry is created on first use and reset, not erased, after a failed save.
std::map<std::string, CachedStore> gStores; // by file path

// Unchanged means all five fields match and the file existed when remembered. A replacement with a
// different inode is read again even when its size and time happen to match.
bool sameFile(const CachedStore& cached, const struct stat& status)
{
    return cached.exists && cached.device == status.st_dev && cached.inode == status.st_ino
        && cached.size == status.st_size && cached.modified.tv_sec == status.st_mtim.tv_sec
        && cached.modified.tv_nsec == status.st_mtim.tv_nsec;
}

// Called after load's stat and after save's stat, so the file just written is not read back on the
// next call.
void remember(CachedStore& cached, const struct stat& status)
{
    cached.exists = true;
    cached.device = status.st_dev;
    cached.inode = status.st_ino;
    cached.size = status.st_size;
    cached.modified = status.st_mtim;
}

// Creates each prefix of the folder in turn with mode 0700. Folders that already exist are
// accepted, and any other mkdir error fails the whole call.
bool makeFolders(const std::string& folder)
{
    // The search starts at index 1, so a leading slash does not yield an empty first prefix.
    // "/h/u/reg" makes "/h", "/h/u" and then, with slash at npos, the whole path.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Brings the cached tree up to date with the file: unchanged files are not read again.
void load(const std::string& file, CachedStore& cached)
{
    struct stat status;
    // A missing file reads as an empty tree with exists false, so a later save has nothing to set
    // aside.
    if (::stat(file.c_str(), &status) != 0) {
        cached = CachedStore {};
        cached.tree = std::make_unique<QFRegistryNode>();
        return;
    }
    // The tree check makes an entry reset by a failed save read the file again, even when the
    // file's stat still matches.
    if (cached.tree && sameFile(cached, status))
        return;
    cached = CachedStore {};
    remember(cached, status);
    std::string bytes;
    bool read = false;
    // A directory, a device or a file over kLargestStore is not read and ends up as a corrupt
    // empty tree.
    if (S_ISREG(status.st_mode) && status.st_size <= kLargestStore) {
        // O_NOFOLLOW makes a symlink at the store path fail to open, so it too counts as corrupt.
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            bytes.resize(size_t(status.st_size));
            size_t done = 0;
            while (done < bytes.size()) {
                // An interrupted read is retried. A zero or failed read stops the loop with done
                // short of the size.
                ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            // Only a read of exactly the size from stat is parsed; a file that shrank after the
            // stat counts as corrupt.
            read = done == bytes.size();
            ::close(fd);
        }
    }
    cached.tree = read ? QFRegistryParse(bytes.data(), bytes.size()) : nullptr;
    // An unparsable store gives readers no keys and no values, and the corrupt flag lets the first
    // write move the bad file aside.
    if (!cached.tree) {
        cached.corrupt = true;
        cached.tree = std::make_unique<QFRegistryNode>();
    }
}

// Writes the cached tree and, on success, remembers the new file's stat so that the next load
// keeps this tree.
bool save(const std::string& file, CachedStore& cached)
{
    const std::string bytes = QFRegistrySerialize(*cached.tree);
    // A store that could not be read back would be taken for a corrupt one and set aside.
    if (bytes.size() > size_t(kLargestStore)) {
        errno = EFBIG;
        return false;
    }
    if (cached.corrupt && cached.exists && ::rename(file.c_str(), (file + ".corrupt").c_str()) != 0)
        return false;
    QFPlatformFileReplacement replacement;
    size_t done = 0;
    if (!replacement.begin(file.c_str()))
        return false;
    replacement.setPermissions(0600);
    if (!QFPlatformWriteFile(replacement.getHandle(), bytes.data(), bytes.size(), &done) || !replacement.commit())
        return false;
    // The stat taken after commit records the replacement's identity. If it fails, the save fails
    // and withStore drops the cache.
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return false;
    cached.corrupt = false;
    remember(cached, status);
    return true;
}

// Runs the body on the root's tree under both locks; a body that answers success with
// `changed` set has its tree written back. A failed write forgets the tree, which is read
// again next time.
template <class Body>
int32_t withStore(QFRegistryRoot root, bool writes, Body body)
{
    // gMutex is not recursive and is held while the body runs, so a body must not call anything
    // that takes it again.
    std::lock_guard<std::mutex> guard(gMutex);
    std::string folder;
    // Readers fail here too when the configuration directory is unknown, answering
    // QFRegistryErrorCannotWrite.
    if (!QFPlatformGetConfigurationDirectory(&folder))
        return QFRegistryErrorCannotWrite;
    folder += "/fennic/registry";
    const std::string file = folder + "/" + rootName(root);
    if (writes && !makeFolders(folder))
        return QFRegistryErrorCannotWrite;
    // Only writers create the lock file. A reader whose open fails goes on without a lock and,
    // when no store exists, sees an empty tree.
    int lockFile = ::open((file + ".lock").c_str(), (writes ? O_CREAT : 0) | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile >= 0) {
        // Readers share the lock and writers hold it exclusively; a wait interrupted by a signal
        // is retried.
        while (::flock(lockFile, writes ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    } else if (writes) {
        return QFRegistryErrorCannotWrite;
    }
    // operator[] adds an empty entry on first use, which load then fills.
    CachedStore& cached = gStores[file];
    load(file, cached);
    bool changed = false;
    int32_t result = body(*cached.tree, &changed);
    if (result == QFRegistrySuccess && changed && !save(file, cached)) {
        cached = CachedStore {};
        result = QFRegistryErrorCannotWrite;
    }
    // Closing the descriptor releases the flock only after the save, so another process's
    // read-modify-write cannot interleave with this one.
    if (lockFile >= 0)
        ::close(lockFile);
    return result;
}

// The components of a path; false for an empty component or an overlong name.
bool splitPath(const char* path, std::vector<std::string>* components)
{
    // A null or empty path adds nothing and succeeds, so it names the starting key itself.
    if (!path || !*path)
        return true;
    std::string_view rest(path);
    while (true) {
        const size_t separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        if (part.empty() || part.size() > QFRegistryMaximumKeyNameLength)
            return false;
        components->emplace_back(part);
        if (separator == std::string_view::npos)
            return true;
        rest.remove_prefix(separator + 1);
    }
}

// Walks the names from the root and answers null as soon as one is missing, as when a key was
// deleted through another handle or by another process.
QFRegistryNode* find(QFRegistryNode& tree, const std::vector<std::string>& path)
{
    QFRegistryNode* node = &tree;
    for (const std::string& name : path) {
        node = node->findSubkey(name);
        if (!node)
            return nullptr;
    }
    return node;
}

bool validKey(QFRegistryKey* key)
{
    // Only a null pointer is rejected.
    return key != nullptr;
}

// Shared by CreateKey and OpenKey. The new handle's path is the parent's path plus the split path,
// limited to QFRegistryMaximumDepth. creates decides whether missing keys are added under the
// write lock or answer FileNotFound.
int32_t openKey(QFRegistryKey* parent, const char* path, bool creates, bool writable, QFRegistryKey** key)
{
    if (!key)
        return QFRegistryErrorInvalidParameter;
    *key = nullptr;
    if (!validKey(parent))
        return QFRegistryErrorInvalidHandle;
    std::vector<std::string> components = parent->path;
    if (!splitPath(path, &components) || components.size() > QFRegistryMaximumDepth)
        return creates ? QFRegistryErrorInvalidParameter : QFRegistryErrorFileNotFound;
    std::vector<std::string> spelled;
    // spelled is filled by reference under the store locks, so it records each name as stored:
    // opening "FOO" for a key stored as "Foo" keeps "Foo".
    int32_t result = withStore(parent->root, creates, [&](QFRegistryNode& tree, bool* changed) {
        QFRegistryNode* node = &tree;
        for (const std::string& name : components) {
            QFRegistryNode* next = node->findSubkey(name);
            if (!next) {
                if (!creates)
                    return QFRegistryErrorFileNotFound;
                // A new key keeps the caller's spelling and takes its sorted place. Every key
                // created along the path sets changed, and a single save writes them all.
                next = node->findOrAddSubkey(name);
                *changed = true;
            }
            spelled.push_back(next->name);
            node = next;
        }
        return QFRegistrySuccess;
    });
    if (result != QFRegistrySuccess)
        return result;
    *key = new QFRegistryKey { parent->root, std::move(spelled), writable, false };
    return QFRegistrySuccess;
}

} // namespace

QFRegistryKey* QFRegistryGetRootKey(QFRegistryRoot root)
{
    // Any root other than currentUser maps to entry 1.
    return &gRootKeys[root == QFRegistryRoot::currentUser ? 0 : 1];
}

int32_t QFRegistryCreateKey(QFRegistryKey* parent, const char* path, QFRegistryKey** key)
{
    // A read-only parent cannot create below itself. A null parent passes this check, and openKey
    // then answers QFRegistryErrorInvalidHandle.
    if (validKey(parent) && !parent->writable)
        return QFRegistryErrorAccessDenied;
    return openKey(parent, path, true, true, key);
}

int32_t QFRegistryOpenKey(QFRegistryKey* parent, const char* path, uint32_t access, QFRegistryKey** key)
{
    // Any access bit outside QFRegistryAccessRead makes the handle writable; QFRegistryAccessRead
    // alone or 0 gives a read-only handle.
    return openKey(parent, path, false, (access & ~QFRegistryAccessRead) != 0, key);
}

void QFRegistryCloseKey(QFRegistryKey* key)
{
    // Null and the static root handles are ignored; every other handle is deleted here and must
    // not be used again.
    if (key && !key->isRootHandle)
        delete key;
}

int32_t QFRegistryEnumerateKey(QFRegistryKey* key, uint32_t index, std::string* name)
{
    if (!validKey(key) || !name)
        return QFRegistryErrorInvalidParameter;
    // Each call locks and may reload, so indices can shift between calls when another writer adds
    // or removes keys.
    return withStore(key->root, false, [&](QFRegistryNode& tree, bool*) {
        QFRegistryNode* node = find(tree, key->path);
        if (!node)
            return QFRegistryErrorKeyDeleted;
        // Subkeys are sorted by folded name, so index 0 is the first name when ASCII case is
        // ignored.
        if (index >= node->subkeys.size())
            return QFRegistryErrorNoMoreItems;
        *name = node->subkeys[index]->name;
        return QFRegistrySuccess;
    });
}

int32_t QFRegistryQueryValue(QFRegistryKey* key, const char* name, uint32_t* type, std::string* data)
{
    if (!validKey(key))
        return QFRegistryErrorInvalidHandle;
    const std::string_view valueName = name ? name : "";
    // Value names match without regard to ASCII case. type and data are optional, so passing null
    // for both only checks that the value exists.
    return withStore(key->root, false, [&](QFRegistryNode& tree, bool*) {
        QFRegistryNode* node = find(tree, key->path);
        if (!node)
            return QFRegistryErrorKeyDeleted;
        QFRegistryValue* value = node->findValue(valueName);
        if (!value)
            return QFRegistryErrorFileNotFound;
        if (type)
            *type = value->type;
        if (data)
            *data = value->data;
        return QFRegistrySuccess;
    });
}

int32_t QFRegistrySetValue(QFRegistryKey* key, const char* name, uint32_t type, const void* data, size_t length)
{
    if (!validKey(key))
        return QFRegistryErrorInvalidHandle;
    if (!key->writable)
        return QFRegistryErrorAccessDenied;
    const std::string_view valueName = name ? name : "";
    // Data longer than 32 bits could not fit the file's length field, and a nonzero length needs
    // data. These checks run before any lock is taken.
    if (valueName.size() > QFRegistryMaximumValueNameLength || length > UINT32_MAX || (length > 0 && !data))
        return QFRegistryErrorInvalidParameter;
    // A number value must be exactly 4 bytes.
    if (type == QFRegistryTypeNumber && length != 4)
        return QFRegistryErrorInvalidParameter;
    return withStore(key->root, true, [&](QFRegistryNode& tree, bool* changed) {
        QFRegistryNode* node = find(tree, key->path);
        if (!node)
            return QFRegistryErrorKeyDeleted;
        QFRegistryValue* value = node->findValue(valueName);
        // Type, length and bytes must all match. A name that differs only in case matches too, and
        // the stored spelling is kept.
        if (value && value->type == type && value->data.size() == length && (length == 0 || std::memcmp(value->data.data(), data, length) == 0))
            return QFRegistrySuccess; // nothing to change: the store stays untouched
        if (!value) {
            // New values are appended, so the file keeps them in the order they were first set.
            node->values.push_back(QFRegistryValue { std::string(valueName), 0, {} });
            value = &node->values.back();
        }
        value->type = type;
        value->data.assign(static_cast<const char*>(data), length);
        *changed = true;
        return QFRegistrySuccess;
    });
}

// The name may be a path below the handle's key. The walk stops at the parent of the last
// component, and that component is removed.
int32_t QFRegistryDeleteKey(QFRegistryKey* key, const char* name)
{
    if (!validKey(key))
        return QFRegistryErrorInvalidHandle;
    if (!key->writable)
        return QFRegistryErrorAccessDenied;
    std::vector<std::string> components;
    // A null or empty name answers FileNotFound, so a key cannot delete itself through "".
    if (!name || !*name || !splitPath(name, &components))
        return QFRegistryErrorFileNotFound;
    return withStore(key->root, true, [&](QFRegistryNode& tree, bool* changed) {
        QFRegistryNode* node = find(tree, key->path);
        if (!node)
            return QFRegistryErrorKeyDeleted;
        for (size_t i = 0; i + 1 < components.size(); i++) {
            node = node->findSubkey(components[i]);
            if (!node)
                return QFRegistryErrorFileNotFound;
        }
        QFRegistryNode* victim = node->findSubkey(components.back());
        if (!victim)
            return QFRegistryErrorFileNotFound;
        // Values do not block deletion, only subkeys do. Handles still open on the deleted key
        // later answer QFRegistryErrorKeyDeleted.
        if (!victim->subkeys.empty())
            return QFRegistryErrorAccessDenied;
        node->removeSubkey(components.back());
        *changed = true;
        return QFRegistrySuccess;
    });
}
