# Sources of the SetupFormsDxe driver (paths relative to the repository root),
# shared by the host build and the firmware image build.
set(SETUP_FORMS_DXE_SOURCES
  SetupFormsDxe/SetupFormsDxe.cpp     # driver globals
  SetupFormsDxe/DriverEntry.cpp       # entry, formset registration, flag variables
  SetupFormsDxe/HiiPackages.cpp       # package lists, strings, language selection
  SetupFormsDxe/SmmRequests.cpp       # SMM communication buffers and messages
  SetupFormsDxe/PlatformAccess.cpp    # CMOS, video modes, audio alert, SMC flag, factory access, CPUID
  SetupFormsDxe/ConfigStrings.cpp     # configuration-string headers, browser store data
  SetupFormsDxe/ConfigAccess.cpp      # ExtractConfig, RouteConfig
  SetupFormsDxe/MessageDialogs.cpp    # message dialogs from string ids
  SetupFormsDxe/TagEditors.cpp        # identification-data editors and the text-entry dialog
  SetupFormsDxe/PasswordDialogs.cpp   # BIOS password dialogs, pending-password hand-off
  SetupFormsDxe/SystemInfoItems.cpp   # information items: where each is shown
  SetupFormsDxe/SystemInfo.cpp        # the fill of the information pages
  SetupFormsDxe/FvImages.cpp          # firmware-volume images and device paths
  SetupFormsDxe/VarStoreCollection.cpp # variable stores of every formset, "_CUSTOM_BS" names
  SetupFormsDxe/QuestionHandlers.cpp  # Callback, handler registration and dispatch, the handlers
)
# The form and string source from which FormsGenerator makes the package
# data (SetupStringPackages and the four form packages) at build time.
set(SETUP_FORMS_GENERATOR_SOURCES SetupFormsDxe/Forms/Generator/FormsGenerator.cpp
  SetupFormsDxe/Forms/Generator/FormTemplates.cpp)
file(GLOB SETUP_FORMS_SOURCE_FILES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/Forms/*.txt ${CMAKE_CURRENT_LIST_DIR}/Forms/Strings/*.txt)
