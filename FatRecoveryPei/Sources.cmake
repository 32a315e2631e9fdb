# Sources of the FatRecoveryPei module (paths relative to the repository root),
# shared by the host build and the firmware image build.
set(FAT_RECOVERY_PEI_SOURCES
  FatRecoveryPei/FatRecoveryPei.cpp
  FatRecoveryPei/BlockDevice.cpp
  FatRecoveryPei/Partition.cpp
  FatRecoveryPei/FatVolume.cpp
  FatRecoveryPei/RecoverySearch.cpp
)
