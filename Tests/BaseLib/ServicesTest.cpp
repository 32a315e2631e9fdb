// The pool, variable and notification routines of the x86-64 driver, run
// against small fake boot and runtime services that track every allocation:
// a leak, a double free or the free of foreign memory fails the test.
#include <BaseLib/BaseLib.h>
#include <Guid/VariableNamespaces.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the firmware's service tables so that the driver's helpers can be run and
// observed. The service functions carry no context argument, so they reach their state through a
// static pointer to the newest instance; the constructor saves the previous pointer and the
// destructor restores it, which means nested instances must be destroyed in reverse order. Each
// call is recorded or counted, and switches or hooks make chosen calls fail. The fixture installs
// the tables before a test and reports leaks and recorded faults afterwards, while the nested
// instances of one test check their own.
class FakeFirmware {
 public:
  FakeFirmware() {
    Boot.AllocatePool = AllocatePool;
    Boot.FreePool = FreePool;
    Boot.CreateEvent = CreateEvent;
    Boot.SignalEvent = SignalEvent;
    Boot.RegisterProtocolNotify = RegisterProtocolNotify;
    Runtime.GetVariable = GetVariable;
    System.BootServices = &Boot;
    System.RuntimeServices = &Runtime;
    Previous = Current;
    Current = this;
  }
  ~FakeFirmware() {
    for (auto &[Buffer, Size] : Live) {
      delete[] static_cast<UINT8 *>(Buffer);
    }
    Current = Previous;
  }
  FakeFirmware(const FakeFirmware &) = delete;
  FakeFirmware &operator=(const FakeFirmware &) = delete;

  EFI_BOOT_SERVICES Boot{};
  EFI_RUNTIME_SERVICES Runtime{};
  EFI_SYSTEM_TABLE System{};

  // Pool: fresh memory is filled with 0xCD so unzeroed bytes show.
  bool FailAllocations = false;
  // Maps each outstanding allocation to its size. FreePool removes entries, so whatever remains at
  // the end of a test has leaked.
  std::map<void *, UINTN> Live;
  // Holds requested sizes in call order, including requests that are then refused.
  std::vector<UINTN> AllocationSizes;
  // Counts attempts, so a refused free is included.
  UINTN FreeCalls = 0;
  // Problems noticed inside the callbacks are kept as text, because the callbacks only return a
  // status to the driver; TearDown turns them into failures.
  std::vector<std::string> Faults;

  // Variables by name (one namespace is enough here) and the calls made.
  std::map<std::u16string, std::vector<UINT8>> Variables;
  // DataSize is the value on entry, saved before the service overwrites it. The other pointers are
  // kept as passed, so tests can check their identity.
  struct GetVariableCall {
    std::u16string Name;
    const EFI_GUID *Guid;
    UINT32 *Attributes;
    UINTN DataSize;
    void *Data;
  };
  std::vector<GetVariableCall> GetVariableCalls;
  // Runs before each GetVariable; may change the store or force a status.
  std::function<EFI_STATUS(UINTN CallIndex)> BeforeGetVariable;

  // Events and registrations.
  EFI_STATUS CreateEventStatus = EFI_SUCCESS;
  EFI_STATUS RegisterStatus = EFI_SUCCESS;
  // Event is null when the creation was made to fail.
  struct CreateEventCall {
    UINT32 Type;
    EFI_TPL Tpl;
    EFI_EVENT_NOTIFY Function;
    void *Context;
    EFI_EVENT Event;
  };
  std::vector<CreateEventCall> CreateEventCalls;
  struct RegisterCall {
    const EFI_GUID *Protocol;
    EFI_EVENT Event;
    void **Registration;
  };
  std::vector<RegisterCall> RegisterCalls;
  UINTN SignalCalls = 0;
  // The address of each int serves as an event handle. Separate heap objects keep those addresses
  // unchanged when the vector grows.
  std::vector<std::unique_ptr<int>> Events;
  // Its address is the registration value handed out; the number itself is not used.
  int RegistrationKey = 0;

 private:
  static inline FakeFirmware *Current = nullptr;
  FakeFirmware *Previous = nullptr;

  static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer) {
    // A wrong pool type is noted but the request still proceeds, so the test runs on and fails in
    // TearDown.
    if (PoolType != EfiBootServicesData) {
      Current->Faults.push_back("pool type " + std::to_string(PoolType));
    }
    Current->AllocationSizes.push_back(Size);
    // On a forced failure the caller's pointer is left unwritten.
    if (Current->FailAllocations) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT8 *Memory = new UINT8[Size == 0 ? 1 : Size];
    std::memset(Memory, 0xCD, Size);
    Current->Live[Memory] = Size;
    *Buffer = Memory;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI FreePool(void *Buffer) {
    Current->FreeCalls++;
    auto Found = Current->Live.find(Buffer);
    // The lookup comes before the delete, so a second free becomes a recorded fault instead of
    // undefined behaviour in the test process.
    if (Found == Current->Live.end()) {
      Current->Faults.push_back("free of memory that is not live pool memory (foreign or freed twice)");
      return EFI_INVALID_PARAMETER;
    }
    delete[] static_cast<UINT8 *>(Buffer);
    Current->Live.erase(Found);
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                       UINTN *DataSize, void *Data) {
    // Taken before the call is recorded, so the first call has index 0.
    UINTN Index = Current->GetVariableCalls.size();
    Current->GetVariableCalls.push_back({Name, Guid, Attributes, *DataSize, Data});
    if (Current->BeforeGetVariable) {
      EFI_STATUS Forced = Current->BeforeGetVariable(Index);
      // A forced status skips the lookup and leaves the caller's size as it was.
      if (Forced != EFI_SUCCESS) {
        return Forced;
      }
    }
    auto Found = Current->Variables.find(Name);
    if (Found == Current->Variables.end()) {
      return EFI_NOT_FOUND;
    }
    const std::vector<UINT8> &Value = Found->second;
    // This is the path a size probe takes: a size of 0 against a 7-byte value yields
    // EFI_BUFFER_TOO_SMALL and writes 7 back.
    if (*DataSize < Value.size()) {
      *DataSize = Value.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Value.data(), Value.size());
    *DataSize = Value.size();
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Function, void *Context,
                                       EFI_EVENT *Event) {
    if (Current->CreateEventStatus != EFI_SUCCESS) {
      Current->CreateEventCalls.push_back({Type, Tpl, Function, Context, nullptr});
      return Current->CreateEventStatus;
    }
    Current->Events.push_back(std::make_unique<int>(0));
    *Event = Current->Events.back().get();
    Current->CreateEventCalls.push_back({Type, Tpl, Function, Context, *Event});
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI SignalEvent(EFI_EVENT) {
    Current->SignalCalls++;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration) {
    Current->RegisterCalls.push_back({Protocol, Event, Registration});
    // The null check follows the recording, so a call without a slot is still visible to the test.
    if (Registration == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Registration = &Current->RegistrationKey;
    // The slot is filled even when a failure status has been set.
    return Current->RegisterStatus;
  }
};

// Gives each test a new fake and points the driver's global tables at it. TearDown runs while the
// fake is still alive, so leaks are counted before its destructor releases the leftovers, and it
// clears the globals so they do not keep addresses of a destroyed object.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeDriverServices(&Fake.System); }
  void TearDown() override {
    EXPECT_TRUE(Fake.Live.empty()) << Fake.Live.size() << " pool allocation(s) leaked";
    for (const std::string &Fault : Fake.Faults) {
      ADD_FAILURE() << Fault;
    }
    DriverSystemTable = nullptr;
    DriverBootServices = nullptr;
    DriverRuntimeServices = nullptr;
  }

  // Returns true for a size of 0.
  [[nodiscard]] bool AllBytes(const void *Buffer, UINTN Size, UINT8 Value) const {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
    for (UINTN Index = 0; Index < Size; Index++) {
      if (Bytes[Index] != Value) {
        return false;
      }
    }
    return true;
  }

  FakeFirmware Fake;
};

TEST_F(ServicesTest, InitializeDriverServicesTakesTheTables) {
  EXPECT_EQ(DriverSystemTable, &Fake.System);
  EXPECT_EQ(DriverBootServices, &Fake.Boot);
  EXPECT_EQ(DriverRuntimeServices, &Fake.Runtime);
}

TEST_F(ServicesTest, AllocationsComeFromBootServicesPool) {
  const UINT8 Source[5] = {1, 2, 3, 4, 5};
  void *Plain = AllocPool(12);
  void *Zeroed = AllocZeroed(33);
  void *Copy = AllocCopy(sizeof(Source), Source);
  ASSERT_NE(Plain, nullptr);
  ASSERT_NE(Zeroed, nullptr);
  ASSERT_NE(Copy, nullptr);
  // The sizes appear in call order and unchanged, so the helpers add no header or rounding to a
  // request.
  EXPECT_EQ(Fake.AllocationSizes, (std::vector<UINTN>{12, 33, 5}));
  EXPECT_TRUE(AllBytes(Zeroed, 33, 0));
  EXPECT_EQ(0, std::memcmp(Copy, Source, sizeof(Source)));
  FreeAndClear(&Plain);
  FreeAndClear(&Zeroed);
  FreeAndClear(&Copy);
}

TEST_F(ServicesTest, AllocCopyOfNothingReadsNoSource) {
  // A zero-length copy still yields a real allocation, which has to be released like the others.
  void *Copy = AllocCopy(0, nullptr);
  EXPECT_NE(Copy, nullptr);
  FreeAndClear(&Copy);
}

// A failed allocation is only a NULL: nothing is zeroed or copied through it.
TEST_F(ServicesTest, FailedAllocationsGiveNull) {
  Fake.FailAllocations = true;
  const UINT8 Source[4] = {};
  EXPECT_EQ(AllocPool(8), nullptr);
  EXPECT_EQ(AllocZeroed(8), nullptr);
  EXPECT_EQ(AllocCopy(sizeof(Source), Source), nullptr);
}

TEST_F(ServicesTest, FreeAndClearEmptiesTheSlot) {
  // Two different empties: first no slot at all, then a slot that holds null. Neither may reach
  // FreePool.
  FreeAndClear(static_cast<void **>(nullptr));
  UINT16 *Empty = nullptr;
  FreeAndClear(&Empty);
  EXPECT_EQ(Fake.FreeCalls, 0u) << "nothing to free";

  UINT16 *Held = static_cast<UINT16 *>(AllocPool(4));
  ASSERT_NE(Held, nullptr);
  FreeAndClear(&Held);
  EXPECT_EQ(Held, nullptr);
  FreeAndClear(&Held);
  EXPECT_EQ(Fake.FreeCalls, 1u) << "a cleared slot is not freed again";
}

TEST_F(ServicesTest, AllocZeroedIntoFillsOnlyAnEmptySlot) {
  void *Slot = nullptr;
  ASSERT_EQ(AllocZeroedInto(&Slot, 24), EFI_SUCCESS);
  ASSERT_NE(Slot, nullptr);
  EXPECT_TRUE(AllBytes(Slot, 24, 0));

  void *const Held = Slot;
  // A filled slot is refused before the pool is asked, which the unchanged allocation count below
  // confirms.
  EXPECT_EQ(AllocZeroedInto(&Slot, 8), EFI_INVALID_PARAMETER) << "the held memory would be lost";
  EXPECT_EQ(Slot, Held);
  EXPECT_EQ(Fake.AllocationSizes.size(), 1u);
  FreeAndClear(&Slot);

  EXPECT_EQ(AllocZeroedInto(&Slot, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AllocZeroedInto(static_cast<void **>(nullptr), 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Slot, nullptr);
  EXPECT_EQ(Fake.AllocationSizes.size(), 1u);

  Fake.FailAllocations = true;
  EXPECT_EQ(AllocZeroedInto(&Slot, 8), EFI_OUT_OF_RESOURCES);
  // The slot was already null, so this shows that a failed allocation does not put a value there.
  EXPECT_EQ(Slot, nullptr);
}

TEST_F(ServicesTest, ReadVariableAllocReadsTheWholeVariable) {
  Fake.Variables[u"KV_Sample"] = {1, 2, 3, 4, 5, 6, 7};
  void *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadVariableAlloc(u"KV_Sample", &SetupVarGuid, &Data, &Size), EFI_SUCCESS);
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Size, 7u);
  EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Data), static_cast<UINT8 *>(Data) + 7),
            Fake.Variables[u"KV_Sample"]);
  // One allocation of exactly 7 bytes; the size probe itself needs no buffer.
  EXPECT_EQ(Fake.AllocationSizes, std::vector<UINTN>{7});

  // Two calls are expected: a probe with size 0 and no buffer to learn the length, then the read
  // into the buffer that the caller receives.
  ASSERT_EQ(Fake.GetVariableCalls.size(), 2u);
  const auto &Probe = Fake.GetVariableCalls[0];
  EXPECT_EQ(Probe.Guid, &SetupVarGuid);
  EXPECT_EQ(Probe.Attributes, nullptr);
  EXPECT_EQ(Probe.DataSize, 0u);
  EXPECT_EQ(Probe.Data, nullptr);
  EXPECT_EQ(Fake.GetVariableCalls[1].DataSize, 7u);
  EXPECT_EQ(Fake.GetVariableCalls[1].Data, Data);
  FreeAndClear(&Data);

  ASSERT_EQ(ReadVariableAlloc(u"KV_Sample", &SetupVarGuid, &Data, nullptr), EFI_SUCCESS) << "Size is optional";
  FreeAndClear(&Data);
}

// Every failure leaves Data NULL, with nothing left allocated.
TEST_F(ServicesTest, ReadVariableAllocFailures) {
  struct Case {
    const char *Name;
    std::function<void(FakeFirmware &)> Arrange;
    EFI_STATUS Expected;
    // Size ends up as the last length GetVariable reported, or 0 when no read into a buffer was
    // attempted. AllocationFails therefore expects 0 although the probe found 2 bytes.
    UINTN ExpectedSize;
  };
  const Case Cases[] = {
      {"MissingVariable", [](FakeFirmware &) {}, EFI_NOT_FOUND, 0},
      {"ProbeFailsOtherwise",
       [](FakeFirmware &F) {
         F.Variables[u"V"] = {1};
         F.BeforeGetVariable = [](UINTN) { return EFI_DEVICE_ERROR; };
       },
       EFI_DEVICE_ERROR, 0},
      {"AllocationFails",
       [](FakeFirmware &F) {
         F.Variables[u"V"] = {1, 2};
         F.FailAllocations = true;
       },
       EFI_OUT_OF_RESOURCES, 0},
      {"VariableGrowsBetweenTheCalls",
       [](FakeFirmware &F) {
         F.Variables[u"V"] = {1, 2};
         F.BeforeGetVariable = [&F](UINTN Call) {
           // Call 1 is the read after the probe. The buffer was sized for 2 bytes, the value now
           // has 5, so the read fails and Size reports 5. The expected result shows that the
           // helper does not retry.
           if (Call == 1) {
             F.Variables[u"V"] = {1, 2, 3, 4, 5};
           }
           return EFI_SUCCESS;
         };
       },
       EFI_BUFFER_TOO_SMALL, 5},
      {"ReadFails",
       [](FakeFirmware &F) {
         F.Variables[u"V"] = {1, 2, 3};
         F.BeforeGetVariable = [](UINTN Call) { return Call == 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS; };
       },
       EFI_DEVICE_ERROR, 3},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    // A separate fake for each row keeps hooks, variables and call indexes from carrying over.
    FakeFirmware Local;
    InitializeDriverServices(&Local.System);
    Row.Arrange(Local);
    // An arbitrary non-null value, so the later null check proves that the helper cleared it. It
    // is not pool memory, so trying to free it would be recorded as a fault.
    void *Data = reinterpret_cast<void *>(UINTN{0x1234});
    UINTN Size = 99;
    EXPECT_EQ(ReadVariableAlloc(u"V", &SetupVarGuid, &Data, &Size), Row.Expected);
    EXPECT_EQ(Data, nullptr);
    EXPECT_EQ(Size, Row.ExpectedSize);
    // TearDown inspects only the fixture's own fake, so leaks and faults of this one must be
    // checked here.
    EXPECT_TRUE(Local.Live.empty()) << "buffer not released";
    EXPECT_TRUE(Local.Faults.empty());
  }
  // The driver's globals still point at the last row's destroyed tables. The fake's destructor
  // restores only its own static pointer.
  InitializeDriverServices(&Fake.System);
}

// Empty because the fake's SignalEvent only counts calls; the tests need just its address.
void EFIAPI Notified(EFI_EVENT, void *) {}

TEST_F(ServicesTest, CreateProtocolNotifyAlwaysRunsAtCallback) {
  int Context = 0;
  void *Registration = nullptr;
  // Asks for TPL_NOTIFY, while the recorded event must have TPL_CALLBACK: the level passed in does
  // not take effect.
  EXPECT_EQ(CreateProtocolNotify(&SetupVarGuid, TPL_NOTIFY, Notified, &Context, &Registration), EFI_SUCCESS);
  ASSERT_EQ(Fake.CreateEventCalls.size(), 1u);
  const auto &Created = Fake.CreateEventCalls[0];
  EXPECT_EQ(Created.Type, EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Created.Tpl, TPL_CALLBACK);
  EXPECT_EQ(Created.Function, &Notified);
  EXPECT_EQ(Created.Context, &Context);
  ASSERT_EQ(Fake.RegisterCalls.size(), 1u);
  EXPECT_EQ(Fake.RegisterCalls[0].Protocol, &SetupVarGuid);
  EXPECT_EQ(Fake.RegisterCalls[0].Event, Created.Event);
  EXPECT_EQ(Fake.RegisterCalls[0].Registration, &Registration);
  EXPECT_EQ(Registration, &Fake.RegistrationKey);
  EXPECT_EQ(Fake.SignalCalls, 0u) << "the event is not signalled at once";
}

TEST_F(ServicesTest, CreateProtocolNotifyWithoutRegistrationSlot) {
  EXPECT_EQ(CreateProtocolNotify(&SetupVarGuid, TPL_CALLBACK, Notified, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Fake.RegisterCalls.size(), 1u);
  // The fake rejects a null slot, so the success above also depends on the helper supplying one.
  EXPECT_NE(Fake.RegisterCalls[0].Registration, nullptr) << "a slot of its own is passed";
}

TEST_F(ServicesTest, CreateProtocolNotifyReturnsTheRegistrationStatus) {
  // Event creation still succeeds here, so the returned status can come only from the registration
  // step.
  Fake.RegisterStatus = EFI_OUT_OF_RESOURCES;
  void *Registration = nullptr;
  EXPECT_EQ(CreateProtocolNotify(&SetupVarGuid, TPL_CALLBACK, Notified, nullptr, &Registration),
            EFI_OUT_OF_RESOURCES);
}

// Without an event there is nothing to register.
TEST_F(ServicesTest, CreateProtocolNotifyStopsWhenNoEventIsCreated) {
  Fake.CreateEventStatus = EFI_OUT_OF_RESOURCES;
  void *Registration = nullptr;
  EXPECT_EQ(CreateProtocolNotify(&SetupVarGuid, TPL_CALLBACK, Notified, nullptr, &Registration),
            EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Fake.RegisterCalls.empty());
  // The fake writes the slot only during registration, so a null value agrees with the empty call
  // list.
  EXPECT_EQ(Registration, nullptr);
}

}  // namespace
