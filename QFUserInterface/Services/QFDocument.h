#pragma once

#include "QFUserInterface/Responders/QFResponder.h"

class QFFilePath;
class QFList;
class QFUndoManager;
class QFWindowController;

/**
 * A document the application keeps open: its file, its window controllers and its undo
 * history, and whether it has changes not saved. A concrete document class makes its window
 * controllers (makeWindowControllers) when the application adds it; the application removes it
 * when its last window controller has closed.
 *
 * The edited state is read again after every event (updateChangeState): changes registered with
 * the document's undo manager since its last save point.
 *
 * Ownership: retains its window controllers, its file path and its undo manager. Thread: the
 * user-interface thread. Raises "QFAssertionException" for a missing controller and for one
 * that is not the document's.
 */
class QFDocument : public QFResponder {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** The window controllers. */
    QFList* getPreviousResponders() override;

    /** Makes the document's window controllers; the base makes none. */
    virtual void makeWindowControllers();
    /** Told when the application has added the document; nothing in the base. */
    virtual void documentWasAdded();
    /** Re-reads the edited state. */
    virtual void updateChangeState();

    QFList* getWindowControllers() { return _windowControllers; }
    /** Retains the controller and makes the document its document. */
    void addWindowController(QFWindowController* controller);
    void removeWindowController(QFWindowController* controller);
    /** The controller's window has closed: with none left, the undo history goes and the
     *  application removes the document. */
    void windowControllerDidClose(QFWindowController* controller);
    /** Shows every controller's window. */
    void showWindows();

    /** Forgets the undo steps of opening and marks the state as saved. */
    void clearUndoHistoryOnOpen();
    bool isDocumentEdited() const { return _isEdited; }
    QFUndoManager* getUndoManager() { return _undoManager; }
    QFFilePath* getFilePath() { return _filePath; }
    void setFilePath(QFFilePath* filePath);

    // Reading and saving.
    /** Reads the document's content from the file and takes the path as its own on success;
     *  the base reads no format and answers false. */
    virtual bool readFromFile(QFFilePath* filePath);
    /** Writes the content to the file; the base writes no format and answers false. */
    virtual bool writeToFile(QFFilePath* filePath);
    /** Writes to the document's file (asking for one without) and marks the state as saved on
     *  success; false when nothing was written. */
    virtual bool saveDocument();
    /** Asks for a new file (the save panel, proposing the current one) and saves there. */
    virtual bool saveDocumentAs();

private:
    QFList* _windowControllers = nullptr;
    QFUndoManager* _undoManager = nullptr;
    QFFilePath* _filePath = nullptr;
    bool _isEdited = false;
};
