/*
 * Shared helpers for the fwemu command line: reporting errors, formatting small texts, spotting a
 * help request and handing a command over to the fwemu-pei binary. Errors go through Fail, which
 * writes the escaped message to stderr and returns the exit code, so a caller can return its
 * result directly. RunInCompanion does this too when the hand-over fails.
 */
#include "Cli.h"

#include <BaseLib/BaseLib.h>
#include <Platform/Common/Text.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace fwemu {

namespace {

// Message with its control characters and invalid UTF-8 escaped and its
// backslashes kept as they are.
std::string EscapedMessage(const std::string &Message) {
  // The printable form of each stretch between backslashes: a message's
  // own backslashes (recovery paths, escapes already made) stay single.
  std::string Out;
  size_t Start = 0;
  for (;;) {
    size_t Slash = Message.find('\\', Start);
    // In the last stretch Slash is npos, so the count is huge and substr stops at the end of the
    // text.
    Out += platform::PrintableText(std::string_view(Message).substr(Start, Slash - Start));
    if (Slash == std::string::npos) {
      return Out;
    }
    Out.push_back('\\');
    Start = Slash + 1;
  }
}

}  // namespace

int Fail(const std::string &Message) {
  std::cerr << "fwemu: " << EscapedMessage(Message) << "\n";
  return ExitFailure;
}

std::string CountOf(unsigned long long Count, const std::string &Singular, const std::string &Plural) {
  return std::to_string(Count) + " " + (Count == 1 ? Singular : Plural);
}

std::string StatusText(EFI_STATUS Status) {
  CHAR16 Wide[64];
  // The buffer size is passed in bytes, but Length counts characters.
  UINTN Length = FormatUnicode(Wide, sizeof(Wide), u"%r", Status);
  std::string Text;
  for (UINTN Index = 0; Index < Length; Index++) {
    Text.push_back(static_cast<char>(Wide[Index]));
  }
  return Text;
}

bool WantsHelp(const std::vector<std::string> &Args) {
  for (const std::string &Arg : Args) {
    if (Arg == "--help" || Arg == "-h") {
      return true;
    }
  }
  return false;
}

// A successful execv replaces this process, so this returns only on failure.
int RunInCompanion(const std::string &Name, const std::vector<std::string> &Args) {
  std::error_code Error;
  std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error) {
    return Fail("cannot find the fwemu binary's folder: " + Error.message());
  }
  std::string Companion = (Self.parent_path() / "fwemu-pei").string();
  std::vector<std::string> Words = {"fwemu", Name};
  Words.insert(Words.end(), Args.begin(), Args.end());
  // Argv points into the strings of Words, which must stay unchanged until execv.
  std::vector<char *> Argv;
  for (std::string &Word : Words) {
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);
  execv(Companion.c_str(), Argv.data());
  return Fail("cannot run " + Companion + ": " + std::strerror(errno));
}

}  // namespace fwemu
