#include "TpmWire.h"

// SHA-1 through libcrypto's direct routines: the digest interface looks
// the algorithm up in its providers on first use, which costs a short run
// (a small capsule load, a small region) about a millisecond.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <stdexcept>

namespace platform {

void PutBig16(Bytes &Out, UINT16 Value) {
  Out.push_back(static_cast<UINT8>(Value >> 8));
  Out.push_back(static_cast<UINT8>(Value));
}

void PutBig32(Bytes &Out, UINT32 Value) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) {
    Out.push_back(static_cast<UINT8>(Value >> Shift));
  }
}

// at() throws std::out_of_range when the field runs past the end of In.
UINT16 GetBig16(const Bytes &In, size_t Offset) {
  return static_cast<UINT16>((In.at(Offset) << 8) | In.at(Offset + 1));
}

UINT32 GetBig32(const Bytes &In, size_t Offset) {
  // The cast comes before the shift because a UINT8 promotes to int, where a top byte of 0x80 or
  // more would reach the sign bit.
  return (static_cast<UINT32>(In.at(Offset)) << 24) | (static_cast<UINT32>(In.at(Offset + 1)) << 16) |
         (static_cast<UINT32>(In.at(Offset + 2)) << 8) | In.at(Offset + 3);
}

namespace {
Bytes Message(UINT16 Tag, UINT32 Word, const Bytes &Parameters) {
  Bytes Out;
  PutBig16(Out, Tag);
  // The size field counts the header too: two parameter bytes give 12, none gives 10.
  PutBig32(Out, static_cast<UINT32>(sizeof(TPM_RQU_COMMAND_HDR) + Parameters.size()));
  PutBig32(Out, Word);
  Out.insert(Out.end(), Parameters.begin(), Parameters.end());
  return Out;
}
}  // namespace

Bytes TpmCommand(UINT32 Ordinal, const Bytes &Parameters) {
  return Message(TPM_TAG_RQU_COMMAND, Ordinal, Parameters);
}

Bytes TpmResponse(UINT32 ReturnCode, const Bytes &Parameters) {
  return Message(TPM_TAG_RSP_COMMAND, ReturnCode, Parameters);
}

std::optional<UINT32> ResponseCode(const Bytes &Response) {
  // Checked first so that a short response yields nothing instead of an exception from GetBig32.
  if (Response.size() < sizeof(TPM_RSP_COMMAND_HDR)) {
    return std::nullopt;
  }
  return GetBig32(Response, OFFSET_OF(TPM_RSP_COMMAND_HDR, returnCode));
}

std::string ReturnCodeText(UINT32 Code) {
  struct Named {
    UINT32 Code;
    const char *Name;
  };
  static const Named Names[] = {
      {TPM_SUCCESS, "TPM_SUCCESS"},           {TPM_BADINDEX, "TPM_BADINDEX"},
      {TPM_BAD_PARAMETER, "TPM_BAD_PARAMETER"}, {TPM_DEACTIVATED, "TPM_DEACTIVATED"},
      {TPM_DISABLED, "TPM_DISABLED"},         {TPM_FAIL, "TPM_FAIL"},
      {TPM_BAD_ORDINAL, "TPM_BAD_ORDINAL"},   {TPM_BAD_PARAM_SIZE, "TPM_BAD_PARAM_SIZE"},
      {TPM_FAILEDSELFTEST, "TPM_FAILEDSELFTEST"}, {TPM_BADTAG, "TPM_BADTAG"},
      {TPM_INVALID_POSTINIT, "TPM_INVALID_POSTINIT"}, {TPM_BAD_MODE, "TPM_BAD_MODE"},
      {TPM_BAD_PRESENCE, "TPM_BAD_PRESENCE"},
  };
  for (const Named &Entry : Names) {
    if (Entry.Code == Code) {
      return std::string(Entry.Name) + " (" + std::to_string(Code) + ")";
    }
  }
  return "return code " + std::to_string(Code);
}

Sha1Digest Sha1(const UINT8 *Data, size_t Length) {
  static_assert(SHA_DIGEST_LENGTH == std::tuple_size_v<Sha1Digest>);
  Sha1Digest Digest{};
  SHA_CTX Context;
  if (SHA1_Init(&Context) != 1 || SHA1_Update(&Context, Data, Length) != 1 || SHA1_Final(Digest.data(), &Context) != 1) {
    throw std::runtime_error("libcrypto SHA-1 failed");
  }
  return Digest;
}

Sha1Digest ExtendPcr(const Sha1Digest &Pcr, const Sha1Digest &Digest) {
  // The old PCR value goes first; the hash depends on that order, so extends do not commute.
  Bytes Joined(Pcr.begin(), Pcr.end());
  Joined.insert(Joined.end(), Digest.begin(), Digest.end());
  return Sha1(Joined);
}


}  // namespace platform
