# Sources of the SetupFormsDxe driver (paths relative to the repository root),
# shared by the host build and the firmware image build.
set(SETUP_FORMS_DXE_SOURCES
  SetupFormsDxe/SetupFormsDxe.cpp
)
