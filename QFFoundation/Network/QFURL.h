#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDictionary;
class QFString;

/**
 * An address made complete: what a user or a resource writes (a full URL, a local path, a
 * network path, a drive path or a host name beginning with "www") becomes a URL string that
 * can be handed to the shell or to the data loader, optionally with query parameters.
 *
 * Completion, first rule that applies: "//x" gives "file://x"; "/x" gives
 * "file://localhost/x"; a text holding "://" stays as it is; a text of fewer than 3 characters
 * gives none; "www..." (any case) gives "http://www..."; "C:..." gives "file://localhost/C:...";
 * anything else gives none.
 *
 * Parameters are written as "key=value" pairs joined by "&", in the dictionary's order, into
 * the query (after "?", or after the query already there, and before a "#" fragment). Keys and
 * values are escaped: their UTF-8 bytes other than letters, digits and "-._~" are written as
 * "%XX", so no key or value can add a pair, end the query or change the address. Query
 * strings are read back the same way ("+" read as a blank).
 *
 * Ownership: `create...` answer autoreleased URLs, null when the text cannot be completed; the
 * URL keeps an immutable copy of its string and retains its parameters. Thread: one thread at
 * a time. A missing or one-character string raises "QFAssertionException".
 *
 *     QFURL* help = QFURL::createWithString(QFSTR("www.example.com/help")); // "http://www.example.com/help"
 */
class QFURL : public QFObject {
public:
    static QFURL* createWithString(QFString* string);
    static QFURL* createWithStringAndParameters(QFString* string, QFDictionary* parameters);
    /** The 8-bit text before the first "?" is the address; after it, "&"-separated
     *  "key=value" pairs up to the first pair without "="; a repeated key keeps its last value.
     *  A "#" ends the query: the fragment after it stays with the address. Null for a null text
     *  or an address that cannot be completed. */
    static QFURL* createWithQueryString(const char* text);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The URL, or null (the URL released) when the string cannot be completed. A missing or
     *  one-character string raises with the URL still the caller's. */
    QFURL* initWithString(QFString* string);
    /** initWithString, then the parameters (null for none) appended to the query. */
    QFURL* initWithStringAndParameters(QFString* string, QFDictionary* parameters);

    QFString* getString();
    /** The parameters given or read back; null for none. */
    QFDictionary* getParameters();
    /** The URL after its first "://"; a URL without one raises "QFAssertionException". */
    QFString* getStringAfterScheme();

private:
    /** Completes the string; false when it cannot be. */
    bool _setString(QFString* string);
    void _appendParameters(QFDictionary* parameters);

    QFString* _string = nullptr;
    QFDictionary* _parameters = nullptr;
};
