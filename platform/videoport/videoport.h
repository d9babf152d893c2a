// The video port driver and the kernel/HAL routines a video miniport calls,
// declared with their system names. Records are our own, shaped by what the
// miniport uses; the size words the miniport and the port exchange (84/80 for
// the initialisation record, 112 and up for the configuration record, 20 for
// the version record, 64/56 for the AGP interface) are the 32-bit layout sizes
// the two sides agree on, not sizeof() of these 64-bit structures.
#pragma once

#include "platform/core/types.h"

using VP_STATUS = LONG;
using PUCHAR = UCHAR*;
using NTSTATUS = LONG;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using KPRIORITY = LONG;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = static_cast<NTSTATUS>(0xC0000024u);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);

constexpr ULONG kPciBusInterface = 5;  // INTERFACE_TYPE PCIBus

// Bus data types of Get/SetBusData.
enum BUS_DATA_TYPE : ULONG { Cmos = 0, PCIConfiguration = 4 };

// InIoSpace flags of VideoPortMapMemory.
constexpr ULONG VIDEO_MEMORY_SPACE_MEMORY = 0;
constexpr ULONG VIDEO_MEMORY_SPACE_IO = 1;
constexpr ULONG VIDEO_MEMORY_SPACE_USER_MODE = 2;
constexpr ULONG VIDEO_MEMORY_SPACE_DENSE = 4;
constexpr ULONG VIDEO_MEMORY_SPACE_P6CACHE = 8;  // write-combined

enum POOL_TYPE : ULONG { NonPagedPool = 0, PagedPool = 1, NonPagedPoolCacheAligned = 4, PagedPoolCacheAligned = 5 };
enum VP_POOL_TYPE : ULONG { VpNonPagedPool = 0, VpPagedPool = 1, VpNonPagedPoolCacheAligned = 4, VpPagedPoolCacheAligned = 5 };

enum KPROCESSOR_MODE : ULONG { KernelMode = 0, UserMode = 1 };
enum KWAIT_REASON : ULONG { Executive = 0, UserRequest = 6 };

// ---- records exchanged with the miniport ----

struct VIDEO_ACCESS_RANGE {
    PHYSICAL_ADDRESS RangeStart;
    ULONG RangeLength;
    UCHAR RangeInIoSpace;
    UCHAR RangeVisible;
    UCHAR RangeShareable;
    UCHAR RangePassive;
};

struct STATUS_BLOCK {
    ULONG Status;
    ULONG_PTR Information;
};

// One buffered system buffer serves as input and output.
struct VIDEO_REQUEST_PACKET {
    ULONG IoControlCode;
    STATUS_BLOCK* StatusBlock;
    PVOID InputBuffer;
    ULONG InputBufferLength;
    PVOID OutputBuffer;
    ULONG OutputBufferLength;
};

struct VIDEO_X86_BIOS_ARGUMENTS {
    ULONG Eax, Ebx, Ecx, Edx, Esi, Edi, Ebp;
};
static_assert(sizeof(VIDEO_X86_BIOS_ARGUMENTS) == 28);

// The power request the port hands HwSetPowerState/HwGetPowerState.
struct VIDEO_POWER_MANAGEMENT {
    ULONG Length;
    ULONG DPMSVersion;
    ULONG PowerState;
};
static_assert(sizeof(VIDEO_POWER_MANAGEMENT) == 12);

struct VPOSVERSIONINFO {
    ULONG Size;  // 20
    ULONG MajorVersion;
    ULONG MinorVersion;
    ULONG BuildNumber;
    USHORT ServicePackMajor;
    USHORT ServicePackMinor;
};
static_assert(sizeof(VPOSVERSIONINFO) == 20);

using PVIDEO_PORT_GET_PROC_ADDRESS = PVOID (*)(PVOID hwDeviceExtension, const char* functionName);

struct VIDEO_PORT_CONFIG_INFO {
    ULONG Length;  // 32-bit layout size; the miniport needs at least 112
    ULONG SystemIoBusNumber;
    ULONG AdapterInterfaceType;
    ULONG BusInterruptLevel;
    ULONG BusInterruptVector;
    ULONG InterruptMode;
    ULONG NumEmulatorAccessEntries;
    PVOID EmulatorAccessEntries;
    ULONG_PTR EmulatorAccessEntriesContext;
    PHYSICAL_ADDRESS VdmPhysicalVideoMemoryAddress;
    ULONG VdmPhysicalVideoMemoryLength;
    ULONG HardwareStateSize;
    ULONG DmaChannel;
    ULONG DmaPort;
    UCHAR DmaShareable;
    UCHAR InterruptShareable;
    BOOLEAN Master;
    ULONG DmaWidth;
    ULONG DmaSpeed;
    BOOLEAN bMapBuffers;
    BOOLEAN NeedPhysicalAddresses;
    BOOLEAN DemandMode;
    ULONG MaximumTransferLength;
    ULONG NumberOfPhysicalBreaks;
    BOOLEAN ScatterGather;
    ULONG MaximumScatterGatherChunkSize;
    PVIDEO_PORT_GET_PROC_ADDRESS VideoPortGetProcAddress;
    const WCHAR* DriverRegistryPath;  // UTF-16, zero-terminated
    ULONGLONG SystemMemorySize;
};

using PVIDEO_HW_FIND_ADAPTER = VP_STATUS (*)(PVOID ext, PVOID hwContext, WCHAR* argumentString,
                                             VIDEO_PORT_CONFIG_INFO* configInfo, UCHAR* again);
using PVIDEO_HW_INITIALIZE = BOOLEAN (*)(PVOID ext);
using PVIDEO_HW_INTERRUPT = BOOLEAN (*)(PVOID ext);
using PVIDEO_HW_START_IO = BOOLEAN (*)(PVOID ext, VIDEO_REQUEST_PACKET* packet);
using PVIDEO_HW_RESET_HW = BOOLEAN (*)(PVOID ext, ULONG columns, ULONG rows);
using PVIDEO_HW_TIMER = void (*)(PVOID ext);
using PVIDEO_HW_POWER = VP_STATUS (*)(PVOID ext, ULONG hwId, PVOID powerControl);
// What the port asks HwGetVideoChildDescriptor: child index 0 queries the
// ACPI id, 1 and above walk the children; the descriptor buffer holds
// ChildDescriptorSize bytes.
struct VIDEO_CHILD_ENUM_INFO {
    ULONG Size;
    ULONG ChildDescriptorSize;
    ULONG ChildIndex;
    ULONG ACPIHwId;
    PVOID ChildHwDeviceExtension;
};
enum VIDEO_CHILD_TYPE : ULONG { Monitor = 1, NonPrimaryChip = 2, VideoChip = 3, Other = 4 };
using PVIDEO_HW_GET_CHILD_DESCRIPTOR = VP_STATUS (*)(PVOID ext, PVOID childEnumInfo, PVOID childType,
                                                     UCHAR* childDescriptor, ULONG* uid, ULONG* unused);
using PVIDEO_HW_QUERY_INTERFACE = VP_STATUS (*)(PVOID ext, PVOID queryInterface);

struct VIDEO_HW_INITIALIZATION_DATA {
    ULONG HwInitDataSize;  // 84 (XP form) or 80 (2000 form)
    ULONG AdapterInterfaceType;
    PVIDEO_HW_FIND_ADAPTER HwFindAdapter;
    PVIDEO_HW_INITIALIZE HwInitialize;
    PVIDEO_HW_INTERRUPT HwInterrupt;
    PVIDEO_HW_START_IO HwStartIO;
    ULONG HwDeviceExtensionSize;
    ULONG StartingDeviceNumber;
    PVIDEO_HW_RESET_HW HwResetHw;
    PVIDEO_HW_TIMER HwTimer;
    PVOID HwStartDma;
    PVIDEO_HW_POWER HwSetPowerState;
    PVIDEO_HW_POWER HwGetPowerState;
    PVIDEO_HW_GET_CHILD_DESCRIPTOR HwGetVideoChildDescriptor;
    PVIDEO_HW_QUERY_INTERFACE HwQueryInterface;
    ULONG HwChildDeviceExtensionSize;
    PVOID HwLegacyResourceList;
    ULONG HwLegacyResourceCount;
    PVOID HwGetLegacyResources;
    BOOLEAN AllowEarlyEnumeration;
    ULONG Reserved;  // the word the 84-byte form adds
};

// Kernel dispatcher objects as the miniport sees them: 32-bit-addressable
// cells the port hands out; the miniport never looks inside.
struct KEVENT;
using PKEVENT = KEVENT*;
using PEVENT = PVOID;

using PKDEFERRED_ROUTINE = void (*)(PVOID dpc, PVOID context, PVOID arg1, PVOID arg2);
struct KDPC {
    PKDEFERRED_ROUTINE routine;
    PVOID context;
};
struct KTIMER {
    ULONG armed;
    ULONG id;
};

// The interrupt request level of the running code and the kernel's spin
// locks. The port runs its DPCs under its own lock, so raising to dispatch
// level from below takes that lock: nothing at dispatch level can run
// beside the holder, as on one processor.
using KIRQL = UCHAR;
using KSPIN_LOCK = ULONG_PTR;
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL kDeviceIrql = 8;  // the adapter's interrupt and VideoPortSynchronizeExecution

using PMINIPORT_DPC_ROUTINE = void (*)(PVOID ext, PVOID context);
using PMINIPORT_SYNCHRONIZE_ROUTINE = BOOLEAN (*)(PVOID context);
using PMINIPORT_GET_REGISTRY_ROUTINE = VP_STATUS (*)(PVOID ext, PVOID context, const WCHAR* valueName,
                                                     PVOID valueData, ULONG valueLength);
using PVIDEO_BUGCHECK_CALLBACK = void (*)(PVOID ext, ULONG bugcheckCode, PUCHAR buffer, ULONG bufferSize);

// DMA: the adapter objects are opaque to the miniport.
struct VP_DEVICE_DESCRIPTION {
    BOOLEAN ScatterGather;
    BOOLEAN Dma32BitAddresses;
    BOOLEAN Dma64BitAddresses;
    ULONG MaximumLength;
};
struct VP_DMA_ADAPTER;
struct DEVICE_DESCRIPTION {
    ULONG Version;
    BOOLEAN Master;
    BOOLEAN ScatterGather;
    BOOLEAN Dma32BitAddresses;
    ULONG InterfaceType;
    ULONG MaximumLength;
};
struct ADAPTER_OBJECT;

// AGP services (VideoPortQueryServices, VideoPortServicesAGP).
constexpr ULONG VideoPortServicesAGP = 1;
enum VIDEO_PORT_CACHE_TYPE : ULONG { VpNonCached = 0, VpCached = 1, VpWriteCombined = 2 };
struct VIDEO_PORT_AGP_INTERFACE_2 {
    USHORT Size;     // 64 for version 2, 56 for version 1
    USHORT Version;  // 2 or 1
    PVOID Context;
    void (*InterfaceReference)(PVOID);
    void (*InterfaceDereference)(PVOID);
    PHYSICAL_ADDRESS (*AgpReservePhysical)(PVOID ctx, ULONG pages, VIDEO_PORT_CACHE_TYPE caching, PVOID* physicalReserveContext);
    void (*AgpReleasePhysical)(PVOID ctx, PVOID physicalReserveContext);
    BOOLEAN (*AgpCommitPhysical)(PVOID ctx, PVOID physicalReserveContext, ULONG pages, ULONG offset);
    void (*AgpFreePhysical)(PVOID ctx, PVOID physicalReserveContext, ULONG pages, ULONG offset);
    PVOID (*AgpReserveVirtual)(PVOID ctx, HANDLE processHandle, PVOID physicalReserveContext, PVOID* virtualReserveContext);
    void (*AgpReleaseVirtual)(PVOID ctx, PVOID virtualReserveContext);
    PVOID (*AgpCommitVirtual)(PVOID ctx, PVOID virtualReserveContext, ULONG pages, ULONG offset);
    void (*AgpFreeVirtual)(PVOID ctx, PVOID virtualReserveContext, ULONG pages, ULONG offset);
    ULONGLONG AgpAllocationLimit;
    PVOID (*AgpSetCommitVirtual)(PVOID ctx, PVOID virtualReserveContext, ULONG pages, ULONG offset);  // version 2 only
};

extern "C" {

// ---- start-up ----
ULONG VideoPortInitialize(PVOID driverObject, PVOID registryPath, VIDEO_HW_INITIALIZATION_DATA* hwInitData,
                          PVOID hwContext);
VP_STATUS VideoPortGetVersion(PVOID ext, VPOSVERSIONINFO* info);
// Kernel exports resolved by name on the 2000 path (MmGetSystemRoutineAddress).
PVOID MmGetSystemRoutineAddress(const char* name);

// ---- resources ----
VP_STATUS VideoPortGetAccessRanges(PVOID ext, ULONG numRequestedResources, PVOID requestedResources,
                                   ULONG numAccessRanges, VIDEO_ACCESS_RANGE* accessRanges, PVOID vendorId,
                                   PVOID deviceId, ULONG* slot);
VP_STATUS VideoPortVerifyAccessRanges(PVOID ext, ULONG numAccessRanges, VIDEO_ACCESS_RANGE* accessRanges);
VP_STATUS VideoPortMapMemory(PVOID ext, PHYSICAL_ADDRESS physicalAddress, ULONG* length, ULONG* inIoSpace,
                             PVOID* virtualAddress);
VP_STATUS VideoPortUnmapMemory(PVOID ext, PVOID virtualAddress, HANDLE processHandle);
PVOID VideoPortGetDeviceBase(PVOID ext, PHYSICAL_ADDRESS ioAddress, ULONG numberOfUchars, UCHAR inIoSpace);
void VideoPortFreeDeviceBase(PVOID ext, PVOID mappedAddress);
PVOID VideoPortGetRomImage(PVOID ext, PVOID unused, ULONG offset, ULONG length);
VP_STATUS VideoPortSetTrappedEmulatorPorts(PVOID ext, ULONG numAccessRanges, VIDEO_ACCESS_RANGE* accessRange);

// ---- register and port access: mapped addresses decode to the board ----
ULONG VideoPortReadRegisterUlong(volatile ULONG* address);
void VideoPortWriteRegisterUlong(volatile ULONG* address, ULONG value);
USHORT VideoPortReadRegisterUshort(volatile USHORT* address);
void VideoPortWriteRegisterUshort(volatile USHORT* address, USHORT value);
UCHAR VideoPortReadRegisterUchar(volatile UCHAR* address);
void VideoPortWriteRegisterUchar(volatile UCHAR* address, UCHAR value);
UCHAR VideoPortReadPortUchar(volatile UCHAR* port);
void VideoPortWritePortUchar(volatile UCHAR* port, UCHAR value);
USHORT VideoPortReadPortUshort(volatile USHORT* port);
void VideoPortWritePortUshort(volatile USHORT* port, USHORT value);
ULONG VideoPortReadPortUlong(volatile ULONG* port);
void VideoPortWritePortUlong(volatile ULONG* port, ULONG value);
// Advances simulated time; never sleeps.
void VideoPortStallExecution(ULONG microseconds);
// The system time in 100 ns units; it moves with the machine's simulated time.
void KeQuerySystemTime(LARGE_INTEGER* currentTime);

// ---- bus data ----
ULONG VideoPortGetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
ULONG VideoPortSetBusData(PVOID ext, BUS_DATA_TYPE type, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
ULONG HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
ULONG HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
VP_STATUS VideoPortInt10(PVOID ext, VIDEO_X86_BIOS_ARGUMENTS* arguments);

// ---- interrupts, DPCs, timers, events ----
VP_STATUS VideoPortEnableInterrupt(PVOID ext);
VP_STATUS VideoPortDisableInterrupt(PVOID ext);
BOOLEAN VideoPortSynchronizeExecution(PVOID ext, ULONG priority, PMINIPORT_SYNCHRONIZE_ROUTINE routine, PVOID context);
BOOLEAN VideoPortQueueDpc(PVOID ext, PMINIPORT_DPC_ROUTINE routine, PVOID context);
void VideoPortStartTimer(PVOID ext);
void VideoPortStopTimer(PVOID ext);
void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
KIRQL KeGetCurrentIrql();
void KeInitializeSpinLock(KSPIN_LOCK* lock);
// Raises to dispatch level and takes the lock; the release restores `oldIrql`.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql);
// The caller already runs at dispatch level.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);
void KeInitializeTimer(KTIMER* timer);
// Relative due times are negative, in 100 ns units.
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc);
BOOLEAN KeCancelTimer(KTIMER* timer);
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG VideoPortSetEvent(PVOID ext, PEVENT event);
// Relative time-outs are negative, in 100 ns units; null waits forever.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               LARGE_INTEGER* timeout);
extern PVOID ExEventObjectType;
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ULONG desiredAccess, PVOID objectType, KPROCESSOR_MODE mode,
                                   PVOID* object, PVOID handleInformation);
void ObfDereferenceObject(PVOID object);

// ---- registry parameters of the instance's device key ----
VP_STATUS VideoPortGetRegistryParameters(PVOID ext, const WCHAR* parameterName, UCHAR isParameterFileName,
                                         PMINIPORT_GET_REGISTRY_ROUTINE callback, PVOID context);
VP_STATUS VideoPortSetRegistryParameters(PVOID ext, const WCHAR* valueName, PVOID valueData, ULONG valueLength);

// ---- memory ----
PVOID VideoPortAllocatePool(PVOID ext, VP_POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
void VideoPortFreePool(PVOID ext, PVOID ptr);
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
void ExFreePool(PVOID p);
VP_DMA_ADAPTER* VideoPortGetDmaAdapter(PVOID ext, VP_DEVICE_DESCRIPTION* description);
PVOID VideoPortAllocateCommonBuffer(PVOID ext, VP_DMA_ADAPTER* adapter, ULONG length, PHYSICAL_ADDRESS* logicalAddress,
                                    BOOLEAN cacheEnabled, PVOID reserved);
void VideoPortReleaseCommonBuffer(PVOID ext, VP_DMA_ADAPTER* adapter, ULONG length, PHYSICAL_ADDRESS logicalAddress,
                                  PVOID virtualAddress, BOOLEAN cacheEnabled);
ADAPTER_OBJECT* HalGetAdapter(DEVICE_DESCRIPTION* description, ULONG* numberOfMapRegisters);
PVOID HalAllocateCommonBuffer(ADAPTER_OBJECT* adapter, ULONG length, PHYSICAL_ADDRESS* logicalAddress,
                              BOOLEAN cacheEnabled);
void HalFreeCommonBuffer(ADAPTER_OBJECT* adapter, ULONG length, PHYSICAL_ADDRESS logicalAddress,
                         PVOID virtualAddress, BOOLEAN cacheEnabled);
// Locks a buffer of the calling process (see MmProbeAndLockPages); the MDL
// of the lock, or null when its pages are not the caller's committed memory.
PVOID VideoPortLockBuffer(PVOID ext, PVOID baseAddress, ULONG length, ULONG operation);
void VideoPortUnlockBuffer(PVOID ext, PVOID mdl);
VP_STATUS VideoPortQueryServices(PVOID ext, ULONG servicesType, PVOID interface);

// ---- system services ----
VP_STATUS VideoPortCreateSecondaryDisplay(PVOID ext, PVOID* secondaryExt, ULONG flag);
PVOID VideoPortGetAssociatedDeviceExtension(PVOID deviceObject);
VP_STATUS VideoPortEnumerateChildren(PVOID ext, PVOID reserved);
VP_STATUS VideoPortRegisterBugcheckCallback(PVOID ext, ULONG bugcheckCode, PVIDEO_BUGCHECK_CALLBACK callback,
                                            ULONG bugcheckDataSize);
void VideoPortLogError(PVOID ext, VIDEO_REQUEST_PACKET* vrp, VP_STATUS errorCode, ULONG uniqueId);
// True when the byte at the address is mapped system memory (reading it cannot fault).
BOOLEAN MmIsAddressValid(PVOID address);
// ---- memory descriptor lists and processes ----
// An MDL describes a run of kernel memory; it is the port's record and never
// crosses a boundary.
struct MDL;
using PMDL = MDL*;
enum MEMORY_CACHING_TYPE : ULONG { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, PVOID irp);
void IoFreeMdl(PMDL mdl);
void MmBuildMdlForNonPagedPool(PMDL mdl);
// The run an MDL describes: its first byte and its length.
PVOID MmGetMdlVirtualAddress(PMDL mdl);
ULONG MmGetMdlByteCount(PMDL mdl);
enum LOCK_OPERATION : ULONG { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
// Locks the described pages. Where the kernel raises an access fault the
// stand-in answers FALSE: user mode needs committed memory of the calling
// process, kernel mode committed memory at all.
BOOLEAN MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, ULONG operation);
void MmUnlockPages(PMDL mdl);
// The physical address of a byte of memory: its bus address, or with the
// port's discontiguous setting one that leaves a page gap after every page.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID address);
// User mode maps the described memory into the calling process (a view of its
// own); null when the memory cannot be mapped there.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cacheType,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);
// Ends a mapping of the calling process; any other address is left alone.
void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl);
HANDLE PsGetCurrentProcessId();
// Information class 0 of ZwQueryInformationProcess, in its 32-bit layout.
struct PROCESS_BASIC_INFORMATION {
    NTSTATUS ExitStatus;
    ULONG PebBaseAddress;
    ULONG AffinityMask;
    KPRIORITY BasePriority;
    ULONG UniqueProcessId;
    ULONG InheritedFromUniqueProcessId;
};
static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 24);
constexpr ULONG ProcessBasicInformation = 0;
NTSTATUS ZwQueryInformationProcess(HANDLE process, ULONG infoClass, PVOID info, ULONG length, ULONG* returned);

}  // extern "C"
