// Private declarations of the setup forms driver: its records, globals and
// the routines its source files share.
#pragma once

#include <BaseLib/BaseLib.h>
#include <Guid/SmmMessages.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

// ---- names -------------------------------------------------------------------

// TRUE when the two texts are equal, exactly and case-sensitively.
inline bool NameIs(const CHAR16 *Name, const CHAR16 *Expected) {
  UINTN Index = 0;
  while (Name[Index] != 0 && Name[Index] == Expected[Index]) {
    Index++;
  }
  return Name[Index] == Expected[Index];
}

// ---- formset records ---------------------------------------------------------

constexpr UINTN SETUP_FORMS_PRIVATE_SIGNATURE = 0x49534D53;  // "SMSI" in memory order
constexpr UINTN SETUP_FORMSET_COUNT = 4;

struct SetupFormsPrivate {
  UINTN Signature;
  EFI_HANDLE DriverHandle;
  EFI_HII_HANDLE HiiHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_GUID FormSetGuid;
};
static_assert(OFFSET_OF(SetupFormsPrivate, DriverHandle) == 8);
static_assert(OFFSET_OF(SetupFormsPrivate, HiiHandle) == 16);
static_assert(OFFSET_OF(SetupFormsPrivate, ConfigAccess) == 24);
static_assert(OFFSET_OF(SetupFormsPrivate, FormSetGuid) == 48);
static_assert(sizeof(SetupFormsPrivate) == 64);

inline SetupFormsPrivate *PrivateFromConfigAccess(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<SetupFormsPrivate *>(reinterpret_cast<UINTN>(This) - OFFSET_OF(SetupFormsPrivate, ConfigAccess));
}

struct FormSetTableRow {
  EFI_GUID Guid;
  const UINT8 *FormPackage;  // UINT32 byte count, then one form package
};

// ---- driver globals ------------------------------------------------------------

extern EFI_HANDLE DriverImageHandle;
extern EFI_HII_STRING_PROTOCOL *HiiStringService;
extern EFI_HII_DATABASE_PROTOCOL *HiiDatabaseService;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingService;
extern SetupFormsPrivate *SetupFormsPrivates;  // the four records, in formset table order
extern EFI_HII_HANDLE DialogStringsHiiHandle;

// ---- driver entry and formset registration --------------------------------------

extern "C" EFI_STATUS EFIAPI SetupFormsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_HII_HANDLE EFIAPI GetFormSetHiiHandle(const EFI_GUID *FormSetGuid);
void BuildPlatformSupport();
void EFIAPI PlatformSupportEndOfDxe(EFI_EVENT Event, void *Context);
void ResetDisplayVariable(const CHAR16 *Name, UINTN Size);

// ---- configuration access, callbacks and the information page -------------------

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              EFI_STRING *Progress);
EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
void EFIAPI FillSystemInfo(EFI_EVENT Event, void *Context);
EFI_STATUS EFIAPI GetItemStringLocation(UINT32 Item, EFI_HII_HANDLE *HiiHandle, UINT16 *StringId);

// ---- HII package lists, strings and languages ------------------------------------

// Arguments after DeviceHandle: length-prefixed package arrays, closed by NULL.
EFI_HII_HANDLE EFIAPI AddPackageList(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);
EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE Handle, EFI_GUID *Guid);
EFI_HII_HANDLE *FindHiiHandles(const EFI_GUID *PackageListGuid);
CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE Handle);
// Arguments after Iso639Mode: requested language strings, closed by NULL.
// Iso639Mode is TRUE or FALSE; it is a full argument slot so the list after it
// can be walked.
CHAR8 *EFIAPI MatchBestLanguage(const CHAR8 *Supported, UINTN Iso639Mode, ...);
EFI_STRING_ID UpdateStringAllLanguages(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *String);
CHAR16 *GetLocalizedString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language);
CHAR16 *GetStringOrEnglish(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId);
CHAR16 *GetDialogString(EFI_STRING_ID StringId);

// ---- SMM requests ------------------------------------------------------------------

struct SMM_COMM_REGION_TABLE;
EFI_STATUS FindCommRegionTable(SMM_COMM_REGION_TABLE **Table);
EFI_STATUS AllocateCommBuffer(void **Buffer, UINTN Size);
EFI_STATUS SendCommBuffer(void *Buffer, UINTN *Size);
EFI_STATUS SendSetupDataRequest(SetupDataSmmRequest *Request);
// A setup-data request of Function with Text (or NULL), its status preset to
// EFI_INVALID_PARAMETER: the status the SMM handler left.
EFI_STATUS SendSetupDataText(UINT8 Function, CHAR16 *Text);
void SendPlatformQuery(PlatformQueryMessage *Message);
// Drops the cached SMM communication protocol (at every driver start).
void ResetSmmState();

// ---- platform access ------------------------------------------------------------------

constexpr UINT16 CMOS_UPPER_INDEX_PORT = 0x72;
constexpr UINT16 CMOS_UPPER_DATA_PORT = 0x73;
void WriteCmosByte(UINT8 Index, const UINT8 *Value, UINT8 PortIndex);
UINT8 UpdateCmosChecksum();
void SelectLargestVideoMode();
void SelectVideoMode1024x768();
EFI_STATUS LoadAudioAlertSetting();
EFI_STATUS ReadSmcInProgress(UINT8 *Flag);
BOOLEAN GetFactoryAccess();
// CPUID with EAX = ECX = Index; each output is optional. Returns Index.
UINT32 ReadCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
// The audio-alert setting ("KV_AudioAlert") and service, once loaded.
struct AUDIO_ALERT_PROTOCOL;
extern AUDIO_ALERT_PROTOCOL *AudioAlertService;
extern UINT8 *AudioAlertSetting;
