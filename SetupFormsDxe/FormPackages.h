// The package data of the setup pages, generated at build time from the
// form and string source in SetupFormsDxe/Forms. Each array starts with a
// UINT32 byte count that includes its own four bytes.
#pragma once

#include <Uefi/UefiBaseType.h>

// The string packages of all fifteen languages, back to back.
extern const UINT8 SetupStringPackages[];

// One form package per formset.
extern const UINT8 UefiDriversFormPackage[];
extern const UINT8 AdvancedFormPackage[];
extern const UINT8 SecurityFormPackage[];
extern const UINT8 MainFormPackage[];
