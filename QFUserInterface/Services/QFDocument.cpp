/*
 * Keeps a document's window controllers, undo manager and file path, and derives the edited flag
 * from the undo manager's save point. Controllers are linked both ways: the list retains each,
 * each is told its document, and every path that drops one clears that back link first. Saving
 * goes through writeToFile, which subclasses supply, and only a successful write marks a save
 * point and clears the edited flag. Closing the last controller clears the undo history and
 * removes the document from the application.
 */
#include "QFUserInterface/Services/QFDocument.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Services/QFWindowController.h"

QFClassDescription* QFDocument::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDocument", "QFResponder", &QFMakeBare<QFDocument> };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFDocument::initObject()
{
    QFResponder::initObject();
    // The list and undo manager are made here; the methods below use both without a null check.
    _windowControllers = QFNew<QFList>();
    _undoManager = QFNew<QFUndoManager>();
}

void QFDocument::releaseObjects()
{
    if (_windowControllers) {
        // Clears every controller's back link before the list goes, so none keeps pointing at a
        // document being released.
        for (int32_t i = 0; i < _windowControllers->getCount(); i++)
            static_cast<QFWindowController*>(_windowControllers->getObjectAtIndex(i))->setDocument(nullptr);
    }
    QFRelease(_windowControllers);
    QFRelease(_undoManager);
    QFRelease(_filePath);
    QFResponder::releaseObjects();
}

QFList* QFDocument::getPreviousResponders()
{
    return _windowControllers;
}

void QFDocument::makeWindowControllers()
{
}

void QFDocument::documentWasAdded()
{
}

void QFDocument::updateChangeState()
{
    // Without an undo manager the document counts as not edited.
    _isEdited = _undoManager && _undoManager->hasChangesSinceSavePoint();
}

void QFDocument::addWindowController(QFWindowController* controller)
{
    QFAssertOr(controller != 0, return);
    // Adding a controller twice keeps one entry but sets its document again.
    if (!_windowControllers->containsObjectIdenticalTo(controller))
        _windowControllers->addObject(controller);
    controller->setDocument(this);
}

void QFDocument::removeWindowController(QFWindowController* controller)
{
    QFAssertOr(controller != 0, return);
    const int32_t index = _windowControllers->getIndexOfObjectIdenticalTo(controller);
    QFAssertOr(index >= 0, return);
    // The back link is cleared before the list drops what may be its last reference to the
    // controller.
    controller->setDocument(nullptr);
    _windowControllers->removeObjectAtIndex(index);
}

void QFDocument::windowControllerDidClose(QFWindowController* controller)
{
    removeWindowController(controller);
    // Example: with two windows open, the first close leaves a count of 1 and returns; the second
    // leaves 0, so the history goes and the application drops the document.
    if (_windowControllers->getCount() != 0)
        return;
    _undoManager->removeAllActions();
    if (QFApplication* application = QFApplication::getApplication())
        application->removeDocument(this);
}

void QFDocument::showWindows()
{
    for (int32_t i = 0; i < _windowControllers->getCount(); i++)
        static_cast<QFWindowController*>(_windowControllers->getObjectAtIndex(i))->showWindow();
}

void QFDocument::clearUndoHistoryOnOpen()
{
    _undoManager->removeAllActions();
    _undoManager->markSavePoint();
    _isEdited = false;
}

void QFDocument::setFilePath(QFFilePath* filePath)
{
    QFAssign(_filePath, filePath);
}

bool QFDocument::readFromFile(QFFilePath*)
{
    return false;
}

bool QFDocument::writeToFile(QFFilePath*)
{
    return false;
}

bool QFDocument::saveDocument()
{
    if (!_filePath)
        return saveDocumentAs();
    if (!writeToFile(_filePath))
        return false;
    // The save point is marked only after a successful write, so a failed write keeps the edited
    // state.
    _undoManager->markSavePoint();
    _isEdited = false;
    return true;
}

bool QFDocument::saveDocumentAs()
{
    QFApplication* application = QFApplication::getApplication();
    // Without an application or a chosen path nothing is written and the answer is false.
    QFFilePath* path = application ? application->runSavePanel(_filePath, nullptr) : nullptr;
    if (!path || !writeToFile(path))
        return false;
    // The path is adopted only after the write succeeded, so a failed save-as keeps the old file
    // path.
    setFilePath(path);
    _undoManager->markSavePoint();
    _isEdited = false;
    return true;
}
