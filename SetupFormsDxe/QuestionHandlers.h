// The question handlers of the setup pages and what they build on: launching
// firmware-volume files with device paths built for them, and collecting the
// variable stores that every formset in the HII database declares.
#pragma once

#include <Guid/SetupApplications.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SetupHandlers.h>

#include "SetupFormsDxe.h"

// ---- firmware-volume images and device paths ------------------------------------

// A device path needs no more than this many bytes to be walked; a walk that
// has not met its end node by then (or by the caller's own limit) stops.
constexpr UINTN DEVICE_PATH_WALK_LIMIT = ~UINTN{0} - 4;

// Bytes up to and including the first end-entire node; 0 for NULL or an
// invalid path. The Within forms never read at or past Path + Limit.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
UINTN DevicePathSizeWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);
BOOLEAN IsValidDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
BOOLEAN IsValidDevicePathWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);
// New pool device paths; NULL on failure.
EFI_DEVICE_PATH_PROTOCOL *AppendPath(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);
EFI_DEVICE_PATH_PROTOCOL *AppendPathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node);
EFI_DEVICE_PATH_PROTOCOL *GetHandleDevicePath(EFI_HANDLE Handle);
EFI_HANDLE GetImageDeviceHandle();
EFI_STATUS FindFvFilePath(const EFI_GUID *FileGuid, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// *ImageHandle must be NULL on entry; it receives the loaded image's handle.
EFI_STATUS LoadAndStartFvFile(const EFI_GUID *FileGuid, const void *LoadOptions, UINT32 LoadOptionsSize,
                              EFI_HANDLE *ImageHandle);
void LaunchFullScreenApp();


// ---- variable-store collection across formsets -----------------------------------

struct LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

struct VarStoreEntry {
  LIST_ENTRY Link;
  EFI_GUID Guid;
  CHAR16 *Name;  // pool
  UINT16 Size;
};
static_assert(OFFSET_OF(VarStoreEntry, Link) == 0);

// A new list of every buffer store the forms in the HII database declare
// (possibly empty), or NULL when the head cannot be allocated. Release it
// with FreeVarStoreList.
LIST_ENTRY *CollectVarStores();
void FreeVarStoreList(LIST_ENTRY *Head);
// Pool copy of a handle's forms package from its FORM_SET opcode to the
// package end.
EFI_STATUS GetFormSetIfr(EFI_HII_HANDLE Handle, UINTN *Size, UINT8 **Ifr);
// Appends one formset's store declarations (its IFR from the FORM_SET
// opcode) to the list, skipping stores already in it.
void MergeFormSetStores(LIST_ENTRY *Head, const UINT8 *Ifr, UINTN Size);
CHAR16 *MakeCustomBsName(const CHAR16 *Name);

// ---- question handlers ------------------------------------------------------------

struct QuestionHandlerRow {
  UINT64 QuestionId;
  QUESTION_HANDLER Handler;
};
extern const QuestionHandlerRow QuestionHandlerTable[];
extern const UINTN QuestionHandlerCount;  // 25
extern UINT8 HandlersRegistered;
extern QUESTION_HANDLER_REGISTRY_PROTOCOL *QuestionHandlerRegistry;
// The questions whose handler also runs on SUBMITTED, and whether Callback
// hands an action for a question to the handlers at all (CHANGED always).
extern const EFI_QUESTION_ID MirroredOnSubmit[];
extern const UINTN MirroredOnSubmitCount;
BOOLEAN DispatchesAction(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId);
// Forgets the registration and the cached registry (at every driver start).
void ResetQuestionHandlerState();

UINT8 ReadCmosByte(UINT8 Index);
// Callback stops asking the registry for more handlers of one id after this
// many, so a registry that never stops answering EFI_VOLUME_FULL cannot hang
// the browser.
constexpr UINTN QUESTION_HANDLERS_PER_ID_LIMIT = 1024;
