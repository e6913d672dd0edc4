/*
 * Tests QFDictionary as an insertion-ordered map of key/value pairs, running its core behaviour
 * twice through a bool-parameterized fixture: once plain and once after setIndexed(true). Helpers
 * build string keys and keys with a chosen hash that count their equality calls. Other helpers
 * turn lists into std::string vectors, so order is compared along with content. Further tests
 * check that a randomized run agrees with a vector model, and they cover retain counts, null
 * objects, identity lookups, merging, key-value coding, equality and tab-indented descriptions
 * whose depth is kept per thread. Null keys are checked in child processes, and large indexed
 * dictionaries must fill within fixed processor-time bounds.
 */
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each call gives its own string object, so equal texts are distinct pointers that still compare
// equal; the identity tests rely on that difference.
QFString* text(const char* characters)
{
    return QFString::createWithCString(characters);
}

// A key with a hash of the test's choosing: equal by number, described by number.
class QFTestKey : public QFObject {
public:
    // Sets both fields before handing the key out through QFAutorelease, so callers never release
    // these keys. The number decides equality, and the hash is taken as given.
    static QFTestKey* create(int32_t number, uintptr_t hash)
    {
        auto* key = QFNew<QFTestKey>();
        key->_number = number;
        key->_hash = hash;
        return QFAutorelease(key);
    }
    // Counts every call in the shared counter before comparing, so a test can tell how many stored
    // keys a lookup asked. Equality ignores the hash, and an object of another class is never
    // equal.
    bool isEqual(QFObject* other) override
    {
        equalityTests++;
        auto* key = dynamic_cast<QFTestKey*>(other);
        return key && key->_number == _number;
    }
    // Returns the hash unchanged, so keys with different numbers can share a hash and must then be
    // told apart by isEqual alone.
    uintptr_t getHash() override { return _hash; }
    // Gives "k" followed by the number, so textsOf on a list of these keys yields "k0", "k1" and
    // so on, like the string keys the random test makes.
    QFString* getObjectDescription() override { return QFString::createWithFormat("k%d", _number); }
    /** Calls of isEqual on any key of this class. */
    static inline int32_t equalityTests = 0;

private:
    // The only value isEqual compares.
    int32_t _number = 0;
    // Returned by getHash as is, even if the dictionary has since stored the key.
    uintptr_t _hash = 0;
};

// Keys that all share one hash.
QFTestKey* collidingKey(int32_t number)
{
    // The hash is the same for every number, so a dictionary holding several of these keys keeps a
    // run of equal hashes that lookups must search by isEqual.
    return QFTestKey::create(number, 42);
}

// A string's own text, any other object's description.
std::string textOf(QFObject* object)
{
    // The C string is copied into the std::string at once, so the result is independent of the
    // formatted QFString.
    return QFString::createWithFormat("%@", object)->getCString();
}

// Walks the list from index 0 to count - 1, so the vector keeps the list's order and an EXPECT_EQ
// against it checks order as well as content.
std::vector<std::string> textsOf(QFList* list)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list->getCount(); i++)
        texts.push_back(textOf(list->getObjectAtIndex(i)));
    return texts;
}

// Fatal errors are reported once per process, so each misuse runs in a fresh one, which
// compares the reported text and leaves with _Exit (printing the text for a failure message).

void expectFatalError(const std::function<void()>& body, const char* text)
{
    // EXPECT_EQ's child process installs recordFatalError as the hook and runs the misuse. If the
    // body returns, the child prints the recorded text to stderr and exits with 0 only when that
    // text matches exactly. The empty stderr pattern accepts any output, so only the exit code
    // decides the result, and the expected text is streamed into the failure message.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            body();
            std::fprintf(stderr, "reported: \"%s\"\n", gFatalText);
            std::_Exit(std::strcmp(gFatalText, text) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << text;
}

// The parameter says whether each dictionary made here is indexed; the instantiation below runs
// every TEST_P once with false and once with true.
class QFDictionaryIndexing : public testing::TestWithParam<bool> {
protected:
    QFDictionary* makeDictionary()
    {
        // The index is switched on before any pair is added, so the indexed runs maintain it
        // through every insertion rather than building it from existing keys.
        QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
        dictionary->setIndexed(GetParam());
        return dictionary;
    }
};

} // namespace

TEST_P(QFDictionaryIndexing, PairsKeepTheirInsertionOrderAcrossReplaceAndRemove)
{
    QFDictionary* dictionary = makeDictionary();
    // Kept so the test can check that replacing by an equal key keeps this first key object in the
    // dictionary, rather than the later "tempo" string.
    QFString* storedKey = text("tempo");
    dictionary->setObjectForKey(text("Lead"), text("name"));
    dictionary->setObjectForKey(text("120"), storedKey);
    dictionary->setObjectForKey(text("4/4"), text("meter"));

    // An equal key replaces the value in place: "tempo" stays second and its value changes from
    // "120" to "96".
    dictionary->setObjectForKey(text("96"), text("tempo"));
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "name", "tempo", "meter" }));
    EXPECT_EQ(textsOf(dictionary->getObjects()), (std::vector<std::string> { "Lead", "96", "4/4" }));
    // Compares pointers: the stored key is still the original object, not the equal one passed on
    // the replace.
    EXPECT_EQ(dictionary->getKeys()->getObjectAtIndex(1), storedKey);

    // removeObjectForKey answers the index the pair held, 0 for "name", and -1 once no such key is
    // left.
    EXPECT_EQ(dictionary->removeObjectForKey(text("name")), 0);
    EXPECT_EQ(dictionary->removeObjectForKey(text("name")), -1);
    // A key added again after removal goes to the end, not back to its old place.
    dictionary->setObjectForKey(text("Pad"), text("name"));
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "tempo", "meter", "name" }));
    EXPECT_EQ(textsOf(dictionary->getObjects()), (std::vector<std::string> { "96", "4/4", "Pad" }));
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("meter"))), "4/4");
}

TEST_P(QFDictionaryIndexing, KeysWithTheSameHashAreAllFound)
{
    QFDictionary* dictionary = makeDictionary();
    // Twenty keys that all hash to 42, each holding its own number's text as the value.
    for (int32_t number = 0; number < 20; number++)
        dictionary->setObjectForKey(text(std::to_string(number).c_str()), collidingKey(number));
    EXPECT_EQ(dictionary->getKeys()->getCount(), 20);
    for (int32_t number = 0; number < 20; number++) {
        QFObject* found = dictionary->getObjectForKey(collidingKey(number));
        ASSERT_NE(found, nullptr) << number;
        EXPECT_EQ(textOf(found), std::to_string(number));
    }
    // Number 20 has the colliding hash but no equal key, so the whole run is searched and nothing
    // is found.
    EXPECT_EQ(dictionary->getObjectForKey(collidingKey(20)), nullptr);
    // Removing from the middle of the run must leave its neighbours reachable, which is checked
    // with key 4.
    dictionary->removeObjectForKey(collidingKey(3));
    EXPECT_EQ(dictionary->getObjectForKey(collidingKey(3)), nullptr);
    EXPECT_EQ(textOf(dictionary->getObjectForKey(collidingKey(4))), "4");
}

TEST_P(QFDictionaryIndexing, RemoveObjectRemovesEveryPairHoldingAnEqualObject)
{
    QFDictionary* dictionary = makeDictionary();
    // The same pointer is stored under "a" and "d", and an equal but distinct string under "c";
    // removeObject matches by equality, so all three pairs go and only "b" remains.
    QFString* shared = text("same");
    dictionary->setObjectForKey(shared, text("a"));
    dictionary->setObjectForKey(text("other"), text("b"));
    dictionary->setObjectForKey(text("same"), text("c"));
    dictionary->setObjectForKey(shared, text("d"));
    dictionary->removeObject(shared);
    EXPECT_EQ(textsOf(dictionary->getKeys()), std::vector<std::string> { "b" });
    EXPECT_EQ(dictionary->getObjectForKey(text("c")), nullptr);
    EXPECT_NE(dictionary->getObjectForKey(text("b")), nullptr);
}

TEST_P(QFDictionaryIndexing, RemoveAllObjectsEmptiesAndTheDictionaryFillsAgain)
{
    QFDictionary* dictionary = makeDictionary();
    dictionary->setObjectForKey(text("1"), text("a"));
    // After emptying, the dictionary, and the index in the indexed run, must still accept a key it
    // held before.
    dictionary->removeAllObjects();
    EXPECT_EQ(dictionary->getKeys()->getCount(), 0);
    EXPECT_EQ(dictionary->getObjectForKey(text("a")), nullptr);
    dictionary->setObjectForKey(text("2"), text("a"));
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("a"))), "2");
}

TEST_P(QFDictionaryIndexing, AgreesWithAnOrderedModelOverARandomSequence)
{
    // The fixed seed replays the same 4000 steps on every run, so a failure reported with its step
    // number can be reproduced.
    std::mt19937 random(1142);
    // Only 61 key numbers, so most steps hit a key already present or recently removed.
    std::uniform_int_distribution<int32_t> keyOf(0, 60);
    // Only six values, so removeObject often matches several pairs at once.
    std::uniform_int_distribution<int32_t> valueOf(0, 5);
    // Operation ranges: 0–44 set a pair (45%), 45–59 remove by key (15%), 60–62 remove by object
    // (3%), and 63–99 look up (37%).
    std::uniform_int_distribution<int32_t> operationOf(0, 99);
    QFDictionary* dictionary = makeDictionary();
    std::vector<std::pair<std::string, std::string>> model; // pairs in insertion order
    // Linear search of the model. The index it returns is the pair's insertion position, which is
    // what removeObjectForKey must answer.
    auto position = [&](const std::string& key) {
        for (size_t i = 0; i < model.size(); i++) {
            if (model[i].first == key)
                return static_cast<int32_t>(i);
        }
        return -1;
    };
    for (int32_t step = 0; step < 4000; step++) {
        // A pool per step frees the keys and values made in that step, so the dictionary's retains
        // alone keep stored objects alive.
        QFAutoreleasePoolScope pool;
        const int32_t operation = operationOf(random);
        // Half the keys collide by hash, so runs of equal hashes are exercised too.
        const int32_t number = keyOf(random);
        const std::string keyText = "k" + std::to_string(number);
        // Odd numbers become strings "k<n>", and even numbers become colliding QFTestKeys whose
        // description is also "k<n>". The final text comparison therefore works for both kinds of
        // key.
        QFObject* key = number % 2 ? static_cast<QFObject*>(text(keyText.c_str())) : collidingKey(number);
        const std::string valueText = "v" + std::to_string(valueOf(random));
        if (operation < 45) {
            dictionary->setObjectForKey(text(valueText.c_str()), key);
            // A replaced key keeps its model position, matching the dictionary's in-place replace,
            // and a new key is appended.
            if (int32_t at = position(keyText); at != -1)
                model[static_cast<size_t>(at)].second = valueText;
            else
                model.emplace_back(keyText, valueText);
        } else if (operation < 60) {
            const int32_t at = position(keyText);
            // The return value must equal the model's position for the key, or -1 when the model
            // lacks it.
            ASSERT_EQ(dictionary->removeObjectForKey(key), at) << step;
            if (at != -1)
                model.erase(model.begin() + at);
        } else if (operation < 63) {
            dictionary->removeObject(text(valueText.c_str()));
            // erase_if drops every pair with that value, as removeObject compares each stored
            // object by equality.
            std::erase_if(model, [&](const auto& pair) { return pair.second == valueText; });
        } else {
            QFObject* found = dictionary->getObjectForKey(key);
            const int32_t at = position(keyText);
            // Presence must agree first, so model[at] is read only when at is a valid index.
            ASSERT_EQ(found != nullptr, at != -1) << step;
            if (found) {
                ASSERT_EQ(textOf(found), model[static_cast<size_t>(at)].second) << step;
            }
        }
    }
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (const auto& [key, value] : model) {
        keys.push_back(key);
        values.push_back(value);
    }
    // After all steps, both key order and value order must match the model's insertion order
    // exactly.
    EXPECT_EQ(textsOf(dictionary->getKeys()), keys);
    EXPECT_EQ(textsOf(dictionary->getObjects()), values);
}

// testing::Bool runs false then true, and the name generator labels them "Plain" and "Indexed" in
// test names.
INSTANTIATE_TEST_SUITE_P(PlainAndIndexed, QFDictionaryIndexing, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Indexed" : "Plain"; });

TEST(QFDictionary, PlainAndIndexedLookUpsGiveTheSameAnswers)
{
    // With no arguments the factory gives an empty dictionary.
    QFDictionary* plain = QFDictionary::createWithObjectsAndKeys();
    QFDictionary* indexed = QFDictionary::createWithObjectsAndKeys();
    indexed->setIndexed(true);
    std::vector<QFObject*> keys;
    for (int32_t number = 0; number < 200; number++) {
        // Every third key collides on hash 42, so the two forms are compared on runs of equal
        // hashes as well as on ordinary strings.
        QFObject* key = number % 3 ? static_cast<QFObject*>(text(("k" + std::to_string(number)).c_str()))
                                   : collidingKey(number);
        keys.push_back(key);
        plain->setObjectForKey(text(std::to_string(number).c_str()), key);
        indexed->setObjectForKey(text(std::to_string(number).c_str()), key);
    }
    // An equal key added by identity: both forms answer the same one of the two.
    QFString* twin = text("k1");
    // Added by pointer, the twin becomes a second pair even though it equals the stored "k1";
    // equal-key lookups with the twin itself must then return "twin" in both forms.
    plain->setObjectForIdenticalKey(text("twin"), twin);
    indexed->setObjectForIdenticalKey(text("twin"), twin);
    EXPECT_EQ(textOf(plain->getObjectForKey(twin)), "twin");
    EXPECT_EQ(textOf(indexed->getObjectForKey(twin)), "twin");
    // Probes 200 to 219 have no stored key, so both forms must miss on them.
    for (int32_t number = 0; number < 220; number++) {
        QFObject* probe = number % 3 ? static_cast<QFObject*>(text(("k" + std::to_string(number)).c_str()))
                                     : collidingKey(number);
        QFObject* fromPlain = plain->getObjectForKey(probe);
        QFObject* fromIndexed = indexed->getObjectForKey(probe);
        ASSERT_EQ(fromPlain == nullptr, fromIndexed == nullptr) << number;
        if (fromPlain) {
            // Values are compared with isEqual, not by pointer, because each dictionary was given
            // its own value strings.
            EXPECT_TRUE(fromPlain->isEqual(fromIndexed)) << number;
        }
    }
    // The indexed flag does not take part in equality; the same pairs make the dictionaries equal.
    EXPECT_TRUE(plain->isEqual(indexed));
}

TEST(QFDictionary, AnIndexFindsKeysOfHashesFarApart)
{
    // Hashes from 0 up to UINTPTR_MAX, so the index is checked on values at both ends of the
    // range.
    const uintptr_t hashes[] = { UINTPTR_MAX, 0, 0x80000000u, 0x7FFFFFFFu, 1, 0xFFFFFFFFu, uintptr_t(1) << 40, 5 };
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    dictionary->setIndexed(true);
    for (int32_t number = 0; number < 8; number++)
        dictionary->setObjectForKey(text("first"), QFTestKey::create(number, hashes[number]));
    dictionary->removeObjectForKey(QFTestKey::create(2, hashes[2])); // rebuilds the index from the keys
    // Found through the index, the keys are replaced in place rather than added again.
    for (int32_t number : { 0, 1, 3, 4, 5, 6, 7 })
        dictionary->setObjectForKey(text("second"), QFTestKey::create(number, hashes[number]));
    // Each of the seven keys appears once and in its original place. This shows that no replace
    // was mistaken for a new key after the rebuild.
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "k0", "k1", "k3", "k4", "k5", "k6", "k7" }));
    EXPECT_EQ(dictionary->getKeysForObject(text("second"))->getCount(), 7);
}

TEST(QFDictionary, AnIndexTurnedOnLateSeesEveryKeyAndCanBeDropped)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("one"), text("2"), text("two"));
    dictionary->setIndexed(true);
    // A second setIndexed(true) must leave the existing index usable.
    dictionary->setIndexed(true);
    EXPECT_NE(dictionary->getObjectForKey(text("two")), nullptr);
    // Dropping the index keeps every pair and falls back to searching the keys.
    dictionary->setIndexed(false);
    EXPECT_NE(dictionary->getObjectForKey(text("one")), nullptr);
}

TEST(QFDictionary, AnIndexedDictionaryAddsAndFindsKeysInTimeLinearInTheirNumber)
{
    // An index kept sorted moved half its entries at every new key: 100,000 keys took many seconds.
    constexpr int32_t kKeys = 100000;
    std::vector<QFString*> keys;
    for (int32_t number = 0; number < kKeys; number++)
        keys.push_back(QFString::createWithFormat("%d", number)->getImmutableString());
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    dictionary->setIndexed(true);

    const double start = threadProcessorSeconds();
    for (QFString* key : keys)
        dictionary->setObjectForKey(key, key);
    int32_t found = 0;
    for (int32_t number = 0; number < kKeys; number++)
        found += dictionary->getObjectForKey(QFString::createWithFormat("%d", number)) == keys[size_t(number)];
    // The 4-second bound covers all 100,000 insertions and 100,000 lookups together.
    EXPECT_LT(threadProcessorSeconds() - start, 4.0);
    EXPECT_EQ(found, kKeys);
    // The last key added is last in getKeys, so indexing does not reorder pairs.
    EXPECT_EQ(dictionary->getKeys()->getObjectAtIndex(kKeys - 1), keys.back()) << "in the order added";
}

TEST(QFDictionary, AnIndexedDictionaryAnswersAMissWithoutAskingItsKeys)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    dictionary->setIndexed(true);
    for (int32_t number = 0; number < 1000; number++)
        dictionary->setObjectForKey(text("value"), QFTestKey::create(number, 7 * uintptr_t(number) + 1));
    QFTestKey::equalityTests = 0;
    // 3 leaves remainder 3 when divided by 7, so no stored hash of the form 7n + 1 equals it.
    QFTestKey* absent = QFTestKey::create(5000, 3); // a hash no stored key has
    EXPECT_EQ(dictionary->getObjectForKey(absent), nullptr);
    EXPECT_FALSE(dictionary->containsKey(absent));
    EXPECT_EQ(dictionary->removeObjectForKey(absent), -1);
    // No isEqual call across the lookup, the containment check and the removal: the index decided
    // each miss by hash alone.
    EXPECT_EQ(QFTestKey::equalityTests, 0);
    // A key that shares its hash with one stored key asks that one only.
    EXPECT_EQ(dictionary->getObjectForKey(QFTestKey::create(5001, 7 * 10 + 1)), nullptr);
    EXPECT_EQ(QFTestKey::equalityTests, 1);
    EXPECT_TRUE(dictionary->containsKey(QFTestKey::create(10, 7 * 10 + 1)));
    // Key 10 was the eleventh added, so its pair sits at index 10, and removal answers 10.
    EXPECT_EQ(dictionary->removeObjectForKey(QFTestKey::create(10, 7 * 10 + 1)), 10);
    EXPECT_EQ(dictionary->getKeys()->getCount(), 999);
}

TEST(QFDictionary, AnIndexedDictionaryFillsInTimeLinearInItsCount)
{
    // Kept in hash order, each new key of a lower hash than all before moved the whole index:
    // 300,000 such keys moved about 720 GB, some 20 s. Hashed, they take a small part of the bound.
    constexpr int32_t kKeys = 300000;
    std::vector<QFTestKey*> keys;
    for (int32_t number = 0; number < kKeys; number++)
        keys.push_back(QFTestKey::create(number, uintptr_t(kKeys - number) * 2654435761u));
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    dictionary->setIndexed(true);
    double start = threadProcessorSeconds();
    for (QFTestKey* key : keys)
        dictionary->setObjectForKey(QFSTR("value"), key);
    // Measured before the lookups, so only insertion counts against the 5-second bound.
    double seconds = threadProcessorSeconds() - start;
    ASSERT_EQ(dictionary->getKeys()->getCount(), kKeys);
    // Samples every thousandth key, 300 lookups in all, each with a fresh key equal to a stored
    // one.
    for (int32_t number = 0; number < kKeys; number += 1000)
        EXPECT_EQ(dictionary->getObjectForKey(QFTestKey::create(number, uintptr_t(kKeys - number) * 2654435761u)), QFSTR("value"));
    EXPECT_LT(seconds, 5.0);
}

TEST(QFDictionary, AKeyChangedWhileIndexedIsStillFoundByIdentityAndWithoutTheIndex)
{
    // Keys must keep their hash while stored; one that changes anyway is not lost.
    QFString* key = QFAutorelease(QFNew<QFString>());
    key->setCString("before");
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    dictionary->setIndexed(true);
    dictionary->setObjectForKey(text("value"), key);
    // The stored key now hashes differently from the entry the index was built with.
    key->setCString("after");
    // Identity lookup compares pointers and still finds the pair.
    EXPECT_NE(dictionary->getObjectForIdenticalKey(key), nullptr);
    dictionary->setIndexed(false);
    // Without the index, the search compares each stored key, so the key is found by its new text.
    EXPECT_NE(dictionary->getObjectForKey(text("after")), nullptr);
}

TEST(QFDictionary, KeysAndValuesAreRetainedOnceAndReleasedWhenTheyLeave)
{
    QFObject* key = QFNew<QFObject>();
    QFObject* first = QFNew<QFObject>();
    QFObject* second = QFNew<QFObject>();
    QFDictionary* dictionary = QFNew<QFDictionary>();
    dictionary->setObjectForKey(first, key);
    // Two references each: the test's from QFNew and the dictionary's.
    EXPECT_EQ(key->getRetainCount(), 2);
    EXPECT_EQ(first->getRetainCount(), 2);

    dictionary->setObjectForKey(first, key); // the same pointer: nothing retained or released
    EXPECT_EQ(key->getRetainCount(), 2);
    EXPECT_EQ(first->getRetainCount(), 2);

    dictionary->setObjectForKey(second, key); // replaced: released at once, not autoreleased
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);
    EXPECT_EQ(key->getRetainCount(), 2);

    // Removal gives up the dictionary's references to both the key and its value, leaving only the
    // test's.
    dictionary->removeObjectForKey(key);
    EXPECT_EQ(key->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 1);

    dictionary->setObjectForKey(second, key);
    // This was the dictionary's only reference, so releasing it must give back its hold on the
    // pair it still had.
    dictionary->release();
    EXPECT_EQ(key->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 1);
    // These balance the three QFNew calls.
    key->release();
    first->release();
    second->release();
}

TEST(QFDictionary, AKeyEqualToAStoredOneIsNotRetained)
{
    QFString* stored = QFAutorelease(QFNew<QFString>());
    stored->setCString("name");
    QFString* equal = QFAutorelease(QFNew<QFString>());
    equal->setCString("name");
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("Lead"), stored);
    // Replacing through an equal key keeps the stored key object. The equal key is not retained,
    // and its one reference is the pool's.
    dictionary->setObjectForKey(text("Pad"), equal);
    // Two: one from the pool, and one from the dictionary.
    EXPECT_EQ(stored->getRetainCount(), 2);
    EXPECT_EQ(equal->getRetainCount(), 1);
}

TEST(QFDictionary, ReplacingWithAnObjectOnlyTheOldOneHoldsKeepsTheNewOneAlive)
{
    QFCountedObject::liveCount = 0;
    auto* inner = new QFCountedObject;
    QFDictionary* holder = QFNew<QFDictionary>();
    // inner is now held by the test and the holder, a count of 2.
    holder->setObjectForKey(inner, text("inner"));
    inner->release(); // now only the holder keeps it
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(holder, text("slot"));
    holder->release(); // now only the dictionary keeps the holder
    // The old value, the holder, is the only owner of the new value. The replace must retain inner
    // before releasing the holder, or freeing the holder would free inner first.
    dictionary->setObjectForKey(inner, text("slot"));
    EXPECT_EQ(QFCountedObject::liveCount, 1);
    EXPECT_EQ(dictionary->getObjectForKey(text("slot")), inner);
    // 1 = 2 after the dictionary retains it, minus the reference the freed holder gave back, so
    // the dictionary is now its only owner.
    EXPECT_EQ(inner->getRetainCount(), 1);
}

TEST(QFDictionary, ANullObjectIsLoggedAndChangesNothingUnlessNilObjectsAreAllowed)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"));
    // capturedLog returns the log text printed during the lambda; the null object is reported and
    // nothing is stored.
    EXPECT_EQ(capturedLog([&] { dictionary->setObjectForKey(nullptr, text("a")); }),
        "Attempt to insert 0 as an object into a dictionary\n");
    EXPECT_EQ(capturedLog([&] { dictionary->setObjectForIdenticalKey(nullptr, text("b")); }),
        "Attempt to insert 0 as an object into a dictionary\n");
    EXPECT_EQ(textsOf(dictionary->getObjects()), std::vector<std::string> { "1" });
    // A null probe matches no pair while no null object is stored.
    EXPECT_EQ(dictionary->getKeysForObject(nullptr)->getCount(), 0);

    dictionary->setNilObjectsAllowed(true);
    EXPECT_TRUE(dictionary->isNilObjectsAllowed());
    dictionary->setObjectForKey(nullptr, text("b"));
    // Replaces "a"'s value "1" with null, and "b" was added first with null; both keys stay, so
    // the count is 2.
    dictionary->setObjectForKey(nullptr, text("a"));
    EXPECT_EQ(dictionary->getKeys()->getCount(), 2);
    EXPECT_EQ(dictionary->getObjectForKey(text("a")), nullptr);
    // Keys come back in insertion order, "a" before "b".
    EXPECT_EQ(textsOf(dictionary->getKeysForObject(nullptr)), (std::vector<std::string> { "a", "b" }));
    // A null object is described as nil.
    EXPECT_STREQ(dictionary->getObjectDescription()->getCString(), "{\n\ta = nil;\n\tb = nil;\n}");
}

TEST(QFDictionary, CreateWithObjectsAndKeysStopsAtTheFirstNullObject)
{
    QFDictionary* dictionary = nullptr;
    std::string log = capturedLog([&] {
        // Five arguments leave the last object "3" without a key: the mismatch is logged, and the
        // two whole pairs before it are kept.
        dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"), text("2"), text("b"), text("3"));
    });
    EXPECT_EQ(log, "QFDictionary::createWithObjectsAndKeys(): Inconsistent number of objects and keys.\n");
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "a", "b" }));

    log = capturedLog([&] {
        // The argument list ends at the first null object, without a log, so "b" and "c" after it
        // are never read.
        dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"), nullptr, text("b"), text("2"), text("c"));
    });
    EXPECT_EQ(log, "");
    EXPECT_EQ(textsOf(dictionary->getKeys()), std::vector<std::string> { "a" });
    EXPECT_EQ(QFDictionary::createWithObjectsAndKeys()->getKeys()->getCount(), 0);
}

TEST(QFDictionary, IdenticalKeyOperationsCompareByPointerOnly)
{
    QFString* key = text("name");
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("Lead"), key);
    // A distinct string with the same text is no match for identity lookups, though containsKey
    // below finds it by equality.
    EXPECT_EQ(dictionary->getObjectForIdenticalKey(text("name")), nullptr);
    EXPECT_NE(dictionary->getObjectForIdenticalKey(key), nullptr);
    EXPECT_TRUE(dictionary->containsKey(text("name")));
    EXPECT_FALSE(dictionary->containsKeyIdenticalTo(text("name")));
    EXPECT_TRUE(dictionary->containsKeyIdenticalTo(key));
    // A new pointer with equal text becomes a second pair instead of replacing the first.
    dictionary->setObjectForIdenticalKey(text("Pad"), text("name"));
    EXPECT_EQ(dictionary->getKeys()->getCount(), 2);
    // The stored pointer itself replaces the first pair's value in place, so the objects read
    // "Bass" then "Pad".
    dictionary->setObjectForIdenticalKey(text("Bass"), key);
    EXPECT_EQ(textsOf(dictionary->getObjects()), (std::vector<std::string> { "Bass", "Pad" }));
}

TEST(QFDictionary, GetKeysForObjectAnswersANewListOfTheKeysOfEqualObjects)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(
        text("x"), text("a"), text("y"), text("b"), text("x"), text("c"));
    QFList* keys = dictionary->getKeysForObject(text("x"));
    EXPECT_EQ(textsOf(keys), (std::vector<std::string> { "a", "c" }));
    EXPECT_NE(keys, dictionary->getKeys());
    EXPECT_EQ(dictionary->getKeysForObject(text("z"))->getCount(), 0);
}

TEST(QFDictionary, AddEntriesSetsTheOthersPairsInItsOrder)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"), text("2"), text("b"));
    // The other's "c" is appended and its "a" replaces the existing value in place, giving objects
    // 9, 2, 3.
    dictionary->addEntriesFromDictionary(QFDictionary::createWithObjectsAndKeys(text("3"), text("c"), text("9"), text("a")));
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(textsOf(dictionary->getObjects()), (std::vector<std::string> { "9", "2", "3" }));
    // A null other dictionary and the dictionary itself both leave the three pairs unchanged.
    dictionary->addEntriesFromDictionary(nullptr);
    dictionary->addEntriesFromDictionary(dictionary);
    EXPECT_EQ(dictionary->getKeys()->getCount(), 3);

    // The copy is a new dictionary with the same pairs in the same order.
    QFDictionary* copy = QFDictionary::createWithDictionary(dictionary);
    EXPECT_NE(copy, dictionary);
    EXPECT_EQ(textsOf(copy->getKeys()), textsOf(dictionary->getKeys()));
    EXPECT_EQ(QFDictionary::createWithDictionary(nullptr)->getKeys()->getCount(), 0);
}

TEST(QFDictionary, AddEntriesRecursivelyMergesNestedDictionariesInPlace)
{
    QFDictionary* nested = QFDictionary::createWithObjectsAndKeys(text("2"), text("y"));
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(nested, text("a"), text("keep"), text("b"));
    QFDictionary* other = QFDictionary::createWithObjectsAndKeys(
        QFDictionary::createWithObjectsAndKeys(text("1"), text("x")), text("a"), text("new"), text("b"));
    // Both sides hold a dictionary under "a", so the other's pairs are merged into the existing
    // nested object, which stays the same pointer. "b" is not a dictionary and is replaced.
    dictionary->addEntriesFromDictionaryRecursively(other);
    EXPECT_EQ(dictionary->getObjectForKey(text("a")), nested);
    // The nested dictionary keeps "y" first and appends "x".
    EXPECT_EQ(textsOf(nested->getKeys()), (std::vector<std::string> { "y", "x" }));
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("b"))), "new");

    // A value that is no dictionary on one side is replaced whole.
    dictionary->addEntriesFromDictionaryRecursively(QFDictionary::createWithObjectsAndKeys(text("flat"), text("a")));
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("a"))), "flat");
    // Merging with itself changes nothing.
    dictionary->addEntriesFromDictionaryRecursively(dictionary);
    EXPECT_EQ(dictionary->getKeys()->getCount(), 2);
}

TEST(QFDictionary, SetDictionaryTakesTheOthersPairsAndNullEmpties)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"));
    // The index is on, so setDictionary must leave it consistent with the new keys: "a" must miss
    // and "c" must hit.
    dictionary->setIndexed(true);
    dictionary->setDictionary(QFDictionary::createWithObjectsAndKeys(text("2"), text("b"), text("3"), text("c")));
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "b", "c" }));
    EXPECT_EQ(dictionary->getObjectForKey(text("a")), nullptr);
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("c"))), "3");
    // Setting from itself keeps both pairs, and null empties the dictionary.
    dictionary->setDictionary(dictionary);
    EXPECT_EQ(dictionary->getKeys()->getCount(), 2);
    dictionary->setDictionary(nullptr);
    EXPECT_EQ(dictionary->getKeys()->getCount(), 0);
}

TEST(QFDictionary, WholeDictionaryChangesFromADictionaryOnlyThisOneHoldsKeepItAlive)
{
    // {child = {child = leaf; b = 2}} takes its child's pairs: the child is replaced by its
    // first pair while its remaining pairs are still to be read.
    struct Case {
        const char* title;
        void (*change)(QFDictionary* dictionary, QFDictionary* child);
    };
    const Case cases[] = {
        { "setDictionary", [](QFDictionary* d, QFDictionary* c) { d->setDictionary(c); } },
        { "addEntriesFromDictionary", [](QFDictionary* d, QFDictionary* c) { d->addEntriesFromDictionary(c); } },
        { "addEntriesFromDictionaryRecursively",
          [](QFDictionary* d, QFDictionary* c) { d->addEntriesFromDictionaryRecursively(c); } },
    };
    for (const Case& c : cases) {
        // Each case gets its own pool and its own child, so one case's objects cannot affect the
        // next.
        QFAutoreleasePoolScope pool;
        QFDictionary* child = QFNew<QFDictionary>();
        child->setObjectForKey(text("leaf"), text("child"));
        child->setObjectForKey(text("2"), text("b"));
        QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(child, text("child"));
        // The only owner of child is now the dictionary, so the change must keep child alive while
        // its remaining pairs are read.
        child->release(); // now only the dictionary keeps it
        c.change(dictionary, child);
        // Afterwards "child" maps to "leaf", taken from the child's first pair, and "b" is
        // appended.
        EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "child", "b" })) << c.title;
        EXPECT_EQ(textsOf(dictionary->getObjects()), (std::vector<std::string> { "leaf", "2" })) << c.title;
    }
}

TEST(QFDictionary, KeyValueCodingReadsAndWritesTheEntries)
{
    QFDictionary* inner = QFDictionary::createWithObjectsAndKeys(text("2"), text("x"));
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("Lead"), text("name"), inner, text("inner"));
    EXPECT_EQ(textOf(dictionary->getValueForKey(text("name"))), "Lead");
    EXPECT_EQ(dictionary->getValueForKey(text("tempo")), nullptr);
    // The key path walks into the nested dictionary, and the result is the very object stored
    // there.
    EXPECT_EQ(dictionary->getValueForKeyPath(text("inner.x")), inner->getObjectForKey(text("x")));

    dictionary->setValueForKey(text("Pad"), text("name"));
    dictionary->setValueForKey(text("96"), text("tempo"));
    // Writing through a key path adds "y" to the existing inner dictionary in place.
    dictionary->setValueForKeyPath(text("3"), text("inner.y"));
    // "tempo" was new, so it is appended after "inner"; "name" was replaced in place.
    EXPECT_EQ(textsOf(dictionary->getKeys()), (std::vector<std::string> { "name", "inner", "tempo" }));
    EXPECT_EQ(textOf(dictionary->getObjectForKey(text("name"))), "Pad");
    EXPECT_EQ(textsOf(inner->getKeys()), (std::vector<std::string> { "x", "y" }));
    EXPECT_EQ(textOf(inner->getObjectForKey(text("y"))), "3");
}

TEST(QFDictionary, EqualityCases)
{
    auto make = [](std::initializer_list<const char*> pairs) {
        QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
        // The list alternates key then value; it[0] is the key, and it[1] becomes the stored
        // value.
        for (auto it = pairs.begin(); it != pairs.end(); it += 2)
            dictionary->setObjectForKey(text(it[1]), text(it[0]));
        return dictionary;
    };
    struct Case {
        QFDictionary* first;
        QFObject* second;
        bool equal;
        const char* what;
    };
    QFDictionary* one = make({ "a", "1", "b", "2" });
    QFDictionary* withNil = make({ "a", "1" });
    withNil->setNilObjectsAllowed(true);
    // "b" holds null here, so withNil and a dictionary holding "2" under "b" share keys but differ
    // on that value.
    withNil->setObjectForKey(nullptr, text("b"));
    const Case cases[] = {
        { one, one, true, "the same dictionary" },
        { one, make({ "b", "2", "a", "1" }), true, "the same pairs in another order" },
        { one, make({ "a", "1" }), false, "fewer keys" },
        { one, make({ "a", "1", "b", "3" }), false, "another object" },
        { one, make({ "a", "1", "c", "2" }), false, "another key" },
        { one, text("a"), false, "another class" },
        { one, nullptr, false, "null" },
        { withNil, make({ "a", "1", "b", "2" }), false, "a null object here" },
        { make({ "a", "1", "b", "2" }), withNil, false, "a null object there" },
    };
    // The last two cases check a null object on either side of the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(c.first->isEqual(c.second), c.equal) << c.what;
}

TEST(QFDictionary, DescriptionsIndentNestedDictionariesByTabs)
{
    QFDictionary* inner = QFDictionary::createWithObjectsAndKeys(text("2"), text("x"));
    QFDictionary* middle = QFDictionary::createWithObjectsAndKeys(inner, text("inner"), text("3"), text("y"));
    QFDictionary* outer = QFDictionary::createWithObjectsAndKeys(text("Lead"), text("name"), middle, text("middle"),
        text("two words"), text("title"));
    // A nested dictionary begins with tabs equal to its depth, its pairs carry one more tab, and
    // its closing brace matches its opening depth.
    EXPECT_STREQ(outer->getObjectDescription()->getCString(),
        "{\n"
        "\tname = Lead;\n"
        "\tmiddle = \t{\n"
        "\t\tinner = \t\t{\n"
        "\t\t\tx = 2;\n"
        "\t\t};\n"
        "\t\ty = 3;\n"
        "\t};\n"
        "\ttitle = two words;\n"
        "}");
    // An empty dictionary is just its braces on two lines.
    EXPECT_STREQ(QFDictionary::createWithObjectsAndKeys()->getObjectDescription()->getCString(), "{\n}");
    EXPECT_FALSE(outer->getObjectDescription()->isMutable());
    // The short form stays the root's.
    EXPECT_EQ(std::string(outer->getDescription()->getCString()).rfind("QFDictionary (0X", 0), 0u);
}

TEST(QFDictionary, NestingDepthIsCountedPerThread)
{
    // A value whose description holds the first thread inside the outer dictionary while a
    // second thread describes a flat one.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    // Static, so the local class's member function can reach it without a capture.
    static Gate gate;
    class QFTestBlockingValue : public QFObject {
    public:
        QFString* getObjectDescription() override
        {
            std::unique_lock lock(gate.mutex);
            gate.entered = true;
            gate.changed.notify_all();
            // Keeps the describing thread inside the outer dictionary's description, with its
            // depth raised, until the main thread sets released.
            gate.changed.wait(lock, [] { return gate.released; });
            return QFString::createWithCString("held");
        }
    };
    auto* value = QFNew<QFTestBlockingValue>();
    QFDictionary* outer = QFDictionary::createWithObjectsAndKeys(value, text("slow"));
    std::string outerText;
    std::thread describing([&] {
        QFAutoreleasePoolScope pool;
        outerText = outer->getObjectDescription()->getCString();
    });
    {
        std::unique_lock lock(gate.mutex);
        // Waits until the first thread is inside the blocking value's description.
        gate.changed.wait(lock, [] { return gate.entered; });
    }
    std::string flatText;
    // Runs while the first thread is still nested; if the depth were shared between threads, the
    // flat description would come out indented.
    std::thread other([&] {
        QFAutoreleasePoolScope pool;
        flatText = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"))->getObjectDescription()->getCString();
    });
    // Joined before the release, so the flat description is complete while the first thread is
    // still held.
    other.join();
    {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
    }
    gate.changed.notify_all();
    describing.join();
    EXPECT_EQ(flatText, "{\n\ta = 1;\n}");
    EXPECT_EQ(outerText, "{\n\tslow = held;\n}");
    // Balances the QFNew call; the dictionary keeps its own reference.
    value->release();
}

TEST(QFDictionary, ARaiseInsideANestedDescriptionLeavesTheDepthAsItWas)
{
    class QFTestRaisingValue : public QFObject {
    public:
        QFString* getObjectDescription() override
        {
            QFExceptionRaise(QFSTR("QFTestException"), "cannot describe");
            return nullptr;
        }
    };
    auto* value = QFNew<QFTestRaisingValue>();
    QFDictionary* outer = QFDictionary::createWithObjectsAndKeys(
        QFDictionary::createWithObjectsAndKeys(value, text("bad")), text("nested"));
    // capturedLog swallows whatever the raise prints, and raisedExceptionName returns the name of
    // the exception that escaped the description.
    capturedLog([&] { EXPECT_EQ(raisedExceptionName([&] { outer->getObjectDescription(); }), "QFTestException"); });
    // A later description at top level has no extra tabs, so the raise restored the depth.
    EXPECT_STREQ(QFDictionary::createWithObjectsAndKeys(text("1"), text("a"))->getObjectDescription()->getCString(),
        "{\n\ta = 1;\n}");
    value->release();
}

TEST(QFDictionary, MisuseLeavesTheDictionaryUnchanged)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(text("1"), text("a"));
    // The index is on, so the misuse below must leave both the pair and the index intact.
    dictionary->setIndexed(true);
    // Outside a child process with a fatal-error hook, these null-key calls are expected to
    // return. Their output is captured, and they leave the dictionary as it was.
    capturedLog([&] {
        dictionary->setObjectForKey(text("2"), nullptr);
        dictionary->setObjectForIdenticalKey(text("2"), nullptr);
        EXPECT_EQ(dictionary->getObjectForKey(nullptr), nullptr);
        EXPECT_EQ(dictionary->getObjectForIdenticalKey(nullptr), nullptr);
        EXPECT_EQ(dictionary->removeObjectForKey(nullptr), -1);
        dictionary->removeObject(nullptr);
    });
    EXPECT_EQ(textsOf(dictionary->getKeys()), std::vector<std::string> { "a" });
    EXPECT_EQ(textsOf(dictionary->getObjects()), std::vector<std::string> { "1" });
    EXPECT_NE(dictionary->getObjectForKey(text("a")), nullptr);
}

TEST(QFDictionaryDeathTest, MisuseReportsNameTheOperation)
{
    struct Case {
        void (*misuse)(QFDictionary*);
        const char* text;
    };
    const Case cases[] = {
        { [](QFDictionary* d) { d->setObjectForKey(QFSTR("v"), nullptr); }, "QFDictionary::setObjectForKey(): key is 0" },
        { [](QFDictionary* d) { d->setObjectForIdenticalKey(QFSTR("v"), nullptr); },
            "QFDictionary::setObjectForIdenticalKey(): key is 0" },
        { [](QFDictionary* d) { d->getObjectForKey(nullptr); }, "QFDictionary::getObjectForKey(): key is 0" },
        { [](QFDictionary* d) { d->getObjectForIdenticalKey(nullptr); }, "QFDictionary::getObjectForIdenticalKey(): key is 0" },
        { [](QFDictionary* d) { d->removeObjectForKey(nullptr); }, "QFDictionary::removeObjectForKey(): key is 0" },
        { [](QFDictionary* d) { d->removeObject(nullptr); }, "QFDictionary::removeObject(): object is 0" },
    };
    for (const Case& c : cases)
        expectFatalError([&] { c.misuse(QFDictionary::createWithObjectsAndKeys(QFSTR("1"), QFSTR("a"))); }, c.text);
}

TEST(QFDictionary, ADictionaryUsedBeforeInitFailsTheAssertionsAndStaysEmpty)
{
    // A class registers on first use; made by its factory, the instance is bare.
    QFClassDescription* description = QFAutorelease(QFNew<QFDictionary>())->getClassDescription();
    // createNewObject gives an instance that has not been through init, so its keys list is not
    // set.
    QFObject* bare = description->createNewObject();
    auto* dictionary = dynamic_cast<QFDictionary*>(bare);
    ASSERT_NE(dictionary, nullptr);
    // The assertion's reason names the source file and the _keys check.
    const std::string reason = raisedExceptionReason([&] { dictionary->setObjectForKey(text("1"), text("a")); });
    EXPECT_NE(reason.find("QFDictionary.cpp: _keys."), std::string::npos) << reason;
    EXPECT_EQ(raisedExceptionName([&] { dictionary->getObjectForKey(text("a")); }), "QFAssertionException");
    // With no keys list yet, getKeys answers null.
    EXPECT_EQ(dictionary->getKeys(), nullptr);
    // After init the same object works normally.
    dictionary->init();
    dictionary->setObjectForKey(text("1"), text("a"));
    EXPECT_EQ(dictionary->getKeys()->getCount(), 1);
    EXPECT_STREQ(dictionary->getClassDescription()->getClassname()->getCString(), "QFDictionary");
    // Releases the reference this test got from createNewObject.
    dictionary->release();
}

} // namespace FENNIC_TEST_UNIT
