// Configuration access: the forms browser loads and saves the setup variable
// stores through ExtractConfig and RouteConfig (declared with the driver's
// other protocol members in SetupFormsDxe.h).
#pragma once

#include <BaseLib/BaseLib.h>

// Non-zero while a password that a password dialog accepted waits for the
// next successful save, which hands it to the password services.
extern UINT8 PendingPasswordFlag;

// Lets the password services commit (Commit non-zero) or drop the passwords
// accepted since the last save.
void ApplyPendingPasswords(UINT8 Commit);

// Drops what earlier runs of the driver left: the cached forms browser and a
// password still pending (at every driver start).
void ResetConfigAccessState();
