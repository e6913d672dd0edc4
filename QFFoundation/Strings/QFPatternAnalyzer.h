#pragma once

#include "QFFoundation/Strings/QFStringAnalyzer.h"

#include <cstdint>

/**
 * Reads a wildcard pattern: "*" any run, "?" any one unit, "[abc]" and "[a-c]" one unit of a
 * set; a backslash is dropped and the unit after it read as it is (so "\*" still acts as "*").
 * Together with a string analyzer it implements QFStringMatchesPattern.
 *
 * Ownership and thread as QFStringAnalyzer. readSet raises "QFInternalInconsistencyException"
 * ("Bad pattern %s for qualifier") when the pattern ends inside a set.
 */
class QFPatternAnalyzer : public QFStringAnalyzer {
public:
    QFClassDescription* getClassDescription() override;
    /** As the base, after stepping over a backslash. */
    char16_t readCharacter() override;
    /** Reads a set's body up to its "]" (the "[" already read) into a set text, in which each
     *  range a-c is written as "-", "a", "c", after its lower bound: "a-ac". A "-" that opens
     *  a set is a plain member. Autoreleased. */
    virtual QFString* readSet();
};

/** "*", "?", "[" and "]". */
bool QFIsPatternCharacter(char16_t character);
/** Membership in a set text made by QFPatternAnalyzer::readSet. */
bool QFCharacterSetContainsCharacter(QFString* set, char16_t character);
/**
 * The wildcard match of the whole string against the pattern; false for a null string. With the
 * flag both texts are compared with A-Z read as a-z (set bounds included). A unit that is not in
 * a set fails the match at once, without trying other lengths for an earlier "*"; a "[" right after
 * a "*" looks for the unit "[" itself. Raises as readSet does.
 */
bool QFStringMatchesPattern(QFString* string, QFString* pattern, bool caseInsensitive);
