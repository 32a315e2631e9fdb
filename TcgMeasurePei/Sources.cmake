# Sources of the TcgMeasurePei module (paths relative to the repository root),
# shared by the host build and the firmware image build.
set(TCG_MEASURE_PEI_SOURCES
  TcgMeasurePei/TcgMeasurePei.cpp
)
