// Hosted helpers for TPM 1.2 wire bytes: big-endian fields, command building
// and response parsing. Used by the TPM models, the front end and the tests.
#pragma once

#include <Platform/Common/Text.h>
#include <IndustryStandard/Tpm12.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Bytes = std::vector<UINT8>;
using Sha1Digest = std::array<UINT8, TPM_SHA1_DIGEST_SIZE>;

void PutBig16(Bytes &Out, UINT16 Value);
void PutBig32(Bytes &Out, UINT32 Value);
UINT16 GetBig16(const Bytes &In, size_t Offset);
UINT32 GetBig32(const Bytes &In, size_t Offset);

// A request with the plain command tag: header, then Parameters.
Bytes TpmCommand(UINT32 Ordinal, const Bytes &Parameters = {});
// A response: header with ReturnCode, then Parameters.
Bytes TpmResponse(UINT32 ReturnCode, const Bytes &Parameters = {});

// The returnCode of a response, or nothing when it is shorter than a header.
std::optional<UINT32> ResponseCode(const Bytes &Response);

// "TPM_INVALID_POSTINIT (38)" and the like, for messages.
std::string ReturnCodeText(UINT32 Code);

// SHA-1 of Data through the system's libcrypto.
Sha1Digest Sha1(const UINT8 *Data, size_t Length);
inline Sha1Digest Sha1(const Bytes &Data) { return Sha1(Data.data(), Data.size()); }
// The PCR after extending Pcr with Digest: SHA-1(Pcr || Digest).
Sha1Digest ExtendPcr(const Sha1Digest &Pcr, const Sha1Digest &Digest);

template <size_t N>
std::string HexText(const std::array<UINT8, N> &Data) {
  return HexText(Data.data(), N);
}
inline std::string HexText(const Bytes &Data) { return HexText(Data.data(), Data.size()); }

}  // namespace platform
