// The DXE core's contracts that the modules depend on: protocol
// notifications, all-or-nothing installation, event groups and TPL order,
// pool tracking and the reset that ends a boot.
#include <Guid/EventGroups.h>
#include <Platform/Dxe/DxeBoot.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::DxeCore;

// Drives a DxeCore directly and checks what it reports about protocols, events, memory, handles
// and console text; the last test runs a whole DxeBoot instead. The fixture gives each of its
// tests a new core. Notification functions are plain functions with the UEFI signature, so they
// reach the test through the global Log, which SetUp points at State. TearDown turns recorded core
// faults into test failures unless the test has set FaultsExpected, so a test that provokes a
// fault must set that flag.
constexpr EFI_GUID GuidA = {0xA, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID GuidB = {0xB, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID GroupGuid = {0xC, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// What the notification functions saw, in order.
struct Seen {
  // The event's tag, carried as its context pointer, and the TPL in force while the function ran.
  std::vector<std::pair<int, EFI_TPL>> Calls;
  DxeCore *Core = nullptr;
  void *Registration = nullptr;
  std::vector<void *> Interfaces;
  bool CloseSelf = false;
};
// Points at the running test's State from SetUp to TearDown and is null otherwise, so a
// notification outside that span would dereference null.
Seen *Log = nullptr;

void EFIAPI Record(EFI_EVENT Event, void *Context) {
  Log->Calls.push_back({static_cast<int>(reinterpret_cast<UINTN>(Context)), Log->Core->CurrentTpl()});
  if (Log->CloseSelf) {
    Log->Core->CloseEvent(Event);
  }
}

// Keeps asking with the registration key until no new handle is left, since one signal may stand
// for several installations.
void EFIAPI DrainRegistration(EFI_EVENT, void *) {
  void *Interface = nullptr;
  while (Log->Core->LocateProtocol(&GuidA, Log->Registration, &Interface) == EFI_SUCCESS) {
    Log->Interfaces.push_back(Interface);
  }
}

class DxeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State.Core = &Core;
    Log = &State;
  }
  void TearDown() override {
    Log = nullptr;
    for (const auto &Fault : Core.Faults()) {
      if (!FaultsExpected) {
        ADD_FAILURE() << Fault.Detail;
      }
    }
  }
  // The tag is cast to a pointer here and back to a number in Record. A null Group creates an
  // ungrouped event; a failed creation is reported but does not stop the test.
  EFI_EVENT Event(EFI_TPL Tpl, int Tag, EFI_EVENT_NOTIFY Function = Record, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Result = nullptr;
    EXPECT_EQ(Core.CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, Function, reinterpret_cast<void *>(static_cast<UINTN>(Tag)),
                               Group, &Result),
              EFI_SUCCESS);
    return Result;
  }
  DxeCore Core;
  Seen State;
  bool FaultsExpected = false;
  // Their addresses matter, not their values: they act as distinguishable interface pointers.
  int InterfaceA = 1, InterfaceB = 2, InterfaceC = 3;
};

TEST_F(DxeCoreTest, ProtocolNotifyReportsOnlyInstallationsAfterTheRegistration) {
  EFI_HANDLE Before = nullptr;
  ASSERT_EQ(Core.InstallProtocol(&Before, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceA), EFI_SUCCESS);
  EFI_EVENT Notify = Event(TPL_CALLBACK, 1, DrainRegistration);
  ASSERT_EQ(Core.RegisterProtocolNotify(&GuidA, Notify, &State.Registration), EFI_SUCCESS);
  EXPECT_TRUE(State.Interfaces.empty());  // registering does not signal

  EFI_HANDLE After = nullptr;
  ASSERT_EQ(Core.InstallProtocol(&After, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceB), EFI_SUCCESS);
  EFI_HANDLE Other = nullptr;
  ASSERT_EQ(Core.InstallProtocol(&Other, &GuidB, EFI_NATIVE_INTERFACE, &InterfaceC), EFI_SUCCESS);
  // The test runs at TPL_APPLICATION, so a TPL_CALLBACK notification has finished by the time
  // InstallProtocol returns and can be checked at once.
  EXPECT_EQ(State.Interfaces, (std::vector<void *>{&InterfaceB}));

  // ByRegisterNotify hands out one handle per call, each once.
  ASSERT_EQ(Core.InstallProtocol(&Other, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceC), EFI_SUCCESS);
  EXPECT_EQ(State.Interfaces, (std::vector<void *>{&InterfaceB, &InterfaceC}));
  void *Interface = nullptr;
  EXPECT_EQ(Core.LocateProtocol(&GuidA, State.Registration, &Interface), EFI_NOT_FOUND);
  // Without a registration the search covers the whole database and finds InterfaceA, which
  // predates the registration and was not handed out through it.
  EXPECT_EQ(Core.LocateProtocol(&GuidA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &InterfaceA);
}

TEST_F(DxeCoreTest, InstallMultipleIsAllOrNothing) {
  EFI_EVENT Notify = Event(TPL_CALLBACK, 7);
  ASSERT_EQ(Core.RegisterProtocolNotify(&GuidA, Notify, &State.Registration), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  // The same protocol twice on one handle: the second fails, the first is undone.
  EXPECT_EQ(Core.InstallMultiple(&Handle, {{&GuidA, &InterfaceA}, {&GuidA, &InterfaceB}}), EFI_INVALID_PARAMETER);
  // The handle made for the first pair has to disappear too, and the GuidA notification must not
  // have run for an installation that was undone.
  EXPECT_EQ(Handle, nullptr);
  EXPECT_TRUE(Core.HandlesWith(GuidA).empty());
  EXPECT_TRUE(State.Calls.empty());

  ASSERT_EQ(Core.InstallMultiple(&Handle, {{&GuidA, &InterfaceA}, {&GuidB, &InterfaceB}}), EFI_SUCCESS);
  EXPECT_EQ(Core.InterfaceOn(Handle, GuidB), &InterfaceB);
  EXPECT_EQ(State.Calls.size(), 1u);
  // Adding to an existing handle keeps what it had when one pair fails.
  EXPECT_EQ(Core.InstallMultiple(&Handle, {{&GroupGuid, &InterfaceC}, {&GuidB, &InterfaceC}}), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.InterfaceOn(Handle, GroupGuid), nullptr);
  EXPECT_EQ(Core.InterfaceOn(Handle, GuidA), &InterfaceA);
  // Uninstalling the last protocol removes the handle.
  ASSERT_EQ(Core.UninstallMultiple(Handle, {{&GuidA, &InterfaceA}, {&GuidB, &InterfaceB}}), EFI_SUCCESS);
  EXPECT_FALSE(Core.IsHandle(Handle));
}

TEST_F(DxeCoreTest, EventGroupSignalsEveryMemberAtItsTplHighestFirst) {
  Event(TPL_CALLBACK, 1, Record, &EndOfDxeEventGroupGuid);
  EFI_EVENT Member = Event(TPL_NOTIFY, 2, Record, &EndOfDxeEventGroupGuid);
  Event(TPL_CALLBACK, 3, Record, &GroupGuid);
  Event(TPL_CALLBACK, 4);
  // Signalling one member signals the whole group.
  ASSERT_EQ(Core.SignalEvent(Member), EFI_SUCCESS);
  // Tag 1 was created first but runs second: TPL outranks creation order. Tags 3 and 4, in another
  // group and in none, stay silent.
  EXPECT_EQ(State.Calls, (std::vector<std::pair<int, EFI_TPL>>{{2, TPL_NOTIFY}, {1, TPL_CALLBACK}}));
  EXPECT_EQ(Core.CurrentTpl(), TPL_APPLICATION);
}

TEST_F(DxeCoreTest, NotificationsWaitUntilTheTplDropsBelowTheirs) {
  EFI_EVENT Callback = Event(TPL_CALLBACK, 1);
  // Being at the event's own level is enough to hold it back; it runs when RestoreTpl drops to the
  // old, lower level.
  EFI_TPL Old = Core.RaiseTpl(TPL_CALLBACK);
  ASSERT_EQ(Core.SignalEvent(Callback), EFI_SUCCESS);
  ASSERT_EQ(Core.SignalEvent(Callback), EFI_SUCCESS);  // already pending: one run
  EXPECT_TRUE(State.Calls.empty());
  Core.RestoreTpl(Old);
  EXPECT_EQ(State.Calls, (std::vector<std::pair<int, EFI_TPL>>{{1, TPL_CALLBACK}}));
}

TEST_F(DxeCoreTest, NotificationMayCloseItsOwnEvent) {
  State.CloseSelf = true;
  EFI_EVENT Once = Event(TPL_CALLBACK, 5, Record, &EndOfDxeEventGroupGuid);
  Core.SignalGroup(EndOfDxeEventGroupGuid);
  Core.SignalGroup(EndOfDxeEventGroupGuid);
  EXPECT_EQ(State.Calls.size(), 1u);
  EXPECT_FALSE(Core.IsEvent(Once));
  EXPECT_EQ(Core.SignalEvent(Once), EFI_INVALID_PARAMETER);
}

TEST_F(DxeCoreTest, CreateEventRefusesBadArguments) {
  EFI_EVENT Result = nullptr;
  // Refused in turn: a notify event without a function, a TPL too high for notifications, an
  // undefined type, a type that implies its own group combined with another group, and no place
  // for the result.
  EXPECT_EQ(Core.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, nullptr, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Record, nullptr, nullptr, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.CreateEvent(0x1234, TPL_CALLBACK, Record, nullptr, nullptr, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, nullptr, &GroupGuid, &Result),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DxeCoreTest, PoolTrackingSeesLeaksDoubleFreesForeignFreesAndZeroing) {
  FaultsExpected = true;
  UINT64 Mark = Core.AllocationCount();
  void *Kept = nullptr;
  void *Wiped = nullptr;
  void *Dirty = nullptr;
  ASSERT_EQ(Core.AllocatePool(EfiBootServicesData, 16, &Kept), EFI_SUCCESS);
  ASSERT_EQ(Core.AllocatePool(EfiBootServicesData, 32, &Wiped), EFI_SUCCESS);
  ASSERT_EQ(Core.AllocatePool(EfiBootServicesData, 8, &Dirty), EFI_SUCCESS);
  std::memset(Wiped, 0, 32);
  // WasZeroed covers the whole block: 7 of 8 zero bytes do not count as wiped. This relies on
  // fresh pool memory not being zero-filled.
  std::memset(Dirty, 0, 7);  // the last byte is left
  ASSERT_EQ(Core.FreePool(Wiped), EFI_SUCCESS);
  ASSERT_EQ(Core.FreePool(Dirty), EFI_SUCCESS);
  EXPECT_TRUE(Core.LastFreeOf(Wiped)->WasZeroed);
  EXPECT_FALSE(Core.LastFreeOf(Dirty)->WasZeroed);

  auto Leaks = Core.LeaksSince(Mark);
  ASSERT_EQ(Leaks.size(), 1u);
  EXPECT_EQ(Leaks[0].Address, Kept);
  EXPECT_EQ(Leaks[0].Size, 16u);

  int Local = 0;
  // Dirty was freed above and Local never came from the pool; the fault list tells the two apart,
  // in call order.
  EXPECT_EQ(Core.FreePool(Dirty), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.FreePool(&Local), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Core.Faults().size(), 2u);
  EXPECT_EQ(Core.Faults()[0].What, platform::CoreFault::Kind::DoubleFree);
  EXPECT_EQ(Core.Faults()[1].What, platform::CoreFault::Kind::ForeignFree);
  ASSERT_EQ(Core.FreePool(Kept), EFI_SUCCESS);

  // The hook refuses a request by returning true, here for 100 bytes; the 8-byte request after it
  // fails on its memory type instead.
  Core.FailAllocation = [](UINTN Size) { return Size == 100; };
  void *Refused = &Local;
  EXPECT_EQ(Core.AllocatePool(EfiBootServicesData, 100, &Refused), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Core.AllocatePool(EfiConventionalMemory, 8, &Refused), EFI_INVALID_PARAMETER);
}

// A long-lived core keeps the recent frees and counts the rest: the history
// stays bounded, and an entered password freed unwiped is counted even after
// its record has left the history.
TEST_F(DxeCoreTest, FreeHistoryIsBoundedAndCountsUnwipedSecrets) {
  void *Secret = nullptr;
  ASSERT_EQ(Core.AllocatePool(EfiBootServicesData, 8, &Secret), EFI_SUCCESS);
  ASSERT_TRUE(Core.MarkSecret(Secret));
  ASSERT_EQ(Core.FreePool(Secret), EFI_SUCCESS);  // still filled: not wiped
  // Enough frees to push the first secret out of both histories, whichever limit is larger.
  const size_t Frees = platform::DxeCore::FreedHistoryLimit + platform::DxeCore::SecretHistoryLimit + 10;
  for (size_t I = 0; I < Frees; I++) {
    void *Block = nullptr;
    ASSERT_EQ(Core.AllocatePool(EfiBootServicesData, 4, &Block), EFI_SUCCESS);
    std::memset(Block, 0, 4);
    ASSERT_TRUE(Core.MarkSecret(Block));
    ASSERT_EQ(Core.FreePool(Block), EFI_SUCCESS);
  }
  EXPECT_EQ(Core.FreeCount(), Frees + 1);
  EXPECT_EQ(Core.FreedBlocks().size(), platform::DxeCore::FreedHistoryLimit);
  auto Secrets = Core.SecretFrees();
  ASSERT_EQ(Secrets.size(), platform::DxeCore::SecretHistoryLimit);
  // The oldest remembered secret is already a wiped one, so the count of 1 below cannot come from
  // the history.
  EXPECT_TRUE(Secrets.front().WasZeroed);
  EXPECT_EQ(Core.UnwipedSecretFrees(), 1u);
}

// The console record of a long-lived core keeps its most recent text, cut
// at a character, and counts the bytes it let go.
TEST_F(DxeCoreTest, ConsoleRecordKeepsTheRecentText) {
  std::u16string Chunk(100000, u'\u00e9');  // two UTF-8 bytes each
  // The one-byte bar makes a chunk 200001 bytes, an odd length, so a cut at a fixed byte count can
  // fall inside a two-byte character.
  Chunk += u"|";
  const size_t ChunkBytes = 2 * 100000 + 1;
  const size_t Chunks = 3 * DxeCore::ConsoleTextLimit / ChunkBytes;
  for (size_t I = 0; I < Chunks; I++) {
    Core.WriteConsole(reinterpret_cast<const CHAR16 *>(Chunk.c_str()));
  }
  const std::string &Text = Core.ConsoleText();
  EXPECT_GE(Text.size(), DxeCore::ConsoleTextLimit);
  EXPECT_LE(Text.size(), 2 * DxeCore::ConsoleTextLimit);
  // Continuation bytes have the form 10xxxxxx. The chunk's character is C3 A9: C3 & C0 is C0 and
  // passes, while A9 & C0 is 80 and means its first half was cut away.
  EXPECT_NE(static_cast<UINT8>(Text.front()) & 0xC0, 0x80) << "cut inside a character";
  EXPECT_EQ(Text.back(), '|');
  EXPECT_EQ(Core.ConsoleBytesDropped() + Text.size(), Chunks * ChunkBytes);
}

TEST_F(DxeCoreTest, PagesMustBeFreedAsAllocated) {
  FaultsExpected = true;
  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ(Core.AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &Memory), EFI_SUCCESS);
  EXPECT_EQ(Memory % EFI_PAGE_SIZE, 0u);
  // A count that differs from the allocation's is refused and leaves the pages allocated, so the
  // next call succeeds. This refusal and the repeated free make the two faults.
  EXPECT_EQ(Core.FreePages(Memory, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Core.FreePages(Memory, 2), EFI_SUCCESS);
  EXPECT_EQ(Core.FreePages(Memory, 2), EFI_NOT_FOUND);
  EXPECT_EQ(Core.Faults().size(), 2u);
}

TEST_F(DxeCoreTest, LocateHandleReportsTheSizeItNeeds) {
  EFI_HANDLE One = nullptr, Two = nullptr;
  ASSERT_EQ(Core.InstallProtocol(&One, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceA), EFI_SUCCESS);
  ASSERT_EQ(Core.InstallProtocol(&Two, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceB), EFI_SUCCESS);
  // Size says room for one handle while two match. The failed call writes the needed size into the
  // same variable, so the retry passes.
  UINTN Size = sizeof(EFI_HANDLE);
  EFI_HANDLE Buffer[2] = {};
  EXPECT_EQ(Core.LocateHandle(ByProtocol, &GuidA, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(Core.LocateHandle(ByProtocol, &GuidA, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], One);
  EXPECT_EQ(Buffer[1], Two);
  EXPECT_EQ(Core.LocateHandle(ByProtocol, &GroupGuid, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  UINTN Count = 0;
  EFI_HANDLE *List = nullptr;
  ASSERT_EQ(Core.LocateHandleBuffer(ByProtocol, &GuidA, nullptr, &Count, &List), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Core.FreePool(List), EFI_SUCCESS);
  void *Interface = nullptr;
  EXPECT_EQ(Core.OpenProtocol(One, &GuidB, &Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL),
            EFI_UNSUPPORTED);
  // InterfaceB sits on Two: uninstalling needs the interface to match as well as the GUID.
  EXPECT_EQ(Core.UninstallProtocol(One, &GuidA, &InterfaceB), EFI_NOT_FOUND);
}

// ResetSystem leaves the entry point without returning, so RunEntry has no status to give and
// yields an empty optional.
EFI_STATUS EFIAPI EntryThatResets(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  SystemTable->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;  // never reached
}

TEST(DxeBootTest, ResetSystemEndsTheBootAndSaysWhichReset) {
  platform::DxeBoot Boot;
  EXPECT_FALSE(Boot.RunEntry(EntryThatResets).has_value());
  ASSERT_TRUE(Boot.LastReset.has_value());
  EXPECT_EQ(Boot.LastReset->Type, EfiResetWarm);
  EXPECT_EQ(Boot.Runtime.ResetCount, 1u);
}

}  // namespace
