#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFList;
class QFStorage;

/**
 * Frees objects that stay alive only because they retain each other. An object that suspects
 * it is kept by such a cycle (an inspector released while others still hold it) nominates
 * itself with addCandidate; after main-thread drains, checkCandidates walks each candidate's
 * retaining relationships (those whose source retains its destination), counts the references
 * found among the objects only that graph holds, and when every reference to the candidate
 * comes from inside, clears the candidate's retaining to-one relationships, which frees the cycle.
 * Back references and other non-retaining relationships are not followed, and the candidate
 * list's own references to waiting candidates count as inside references. The list of a
 * to-many relationship is walked as an object of its own, so the elements of a list that is
 * also held from outside the graph keep their outside owner.
 *
 * Ownership: the process-wide candidate list retains each waiting candidate once; a detector
 * lives for the check of one candidate and keeps its reference table without retaining.
 *
 * Thread: the main thread only; the candidate list is not locked.
 *
 * A relationship that cannot be cleared is logged and the others are still cleared; nothing
 * is raised to the caller.
 *
 *     void TRInspector::release()
 *     {
 *         if (getRetainCount() > 1)
 *             QFRetainCycleDetector::addCandidate(this);
 *         QFObject::release();
 *     }
 */
class QFRetainCycleDetector : public QFObject {
public:
    /** Ignored for the candidate being examined and for one already waiting. */
    static void addCandidate(QFObject* object);
    /** Examines every waiting candidate, the last nominated first; nothing to do without one. */
    static void checkCandidates();
    /** An autoreleased non-retaining list of what the object holds through retaining
     *  relationships (to-many ones contribute their elements), or null when it holds nothing. */
    static QFList* getRetainedRelatedObjects(QFObject* object);
    /** Clears the object's retaining to-one relationships; the object lives until the call ends. */
    static void breakRetainCycle(QFObject* object);

    QFClassDescription* getClassDescription() override;
    /** Makes the reference table with room for 128 entries. */
    void initObject() override;
    void releaseObjects() override;

private:
    /** True when every reference to the candidate comes from objects only its graph holds. */
    bool _isHeldOnlyByOwnGraph(QFObject* candidate);

    QFStorage* _references = nullptr; // entries by value; entry 0 is the candidate
};
