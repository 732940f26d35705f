/* A stand-in for the keyboard filter's control device, for the tests of the Windows filter
   channel only. It answers on "\\.\vhidflt" with the filter's side of the requests: it keeps the
   key table, turns capture on and off, and holds every key event request pending until a key the
   filter would report arrives. Keys arrive through a test-only request (TEST_FILTER_INJECT_KEY)
   instead of a keyboard. Pending requests carry a cancel routine, so CancelIo and closing the
   handle end them as on Windows. Never installed with the program. */
#include <ntddk.h>

#include "TestFilterProtocol.h"

#define FILTER_START_FIRST 0x226008u
#define FILTER_START_SECOND 0x22600Cu
#define FILTER_CAPTURE 0x226010u
#define FILTER_NEXT_EVENT 0x226044u
#define FILTER_KEY_TABLE 0x22A000u

static PDEVICE_OBJECT g_device;
static KSPIN_LOCK g_lock;
static LIST_ENTRY g_pending; /* 0x226044 requests waiting for a key, oldest first */
static struct TestFilterState g_state;
static unsigned char g_queue[TEST_FILTER_QUEUE_LENGTH][4];
static unsigned int g_queueHead;

static NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR bytes) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = bytes;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static void CopyBytes(unsigned char* to, const unsigned char* from, ULONG count) {
    for (ULONG i = 0; i < count; ++i)
        to[i] = from[i];
}

/* With g_lock held: the oldest pending request that is not being cancelled, taken off the list. */
static PIRP TakePendingLocked(void) {
    while (!IsListEmpty(&g_pending)) {
        PLIST_ENTRY entry = RemoveHeadList(&g_pending);
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        --g_state.eventsPending;
        if (IoSetCancelRoutine(irp, NULL) != NULL)
            return irp;
        /* Its cancel routine is about to run and will complete it: leave the entry linked to
           itself so that routine's removal does nothing. */
        InitializeListHead(&irp->Tail.Overlay.ListEntry);
    }
    return NULL;
}

static void CompleteWithKey(PIRP irp, const unsigned char* record) {
    CopyBytes((unsigned char*)irp->AssociatedIrp.SystemBuffer, record, 4);
    Finish(irp, STATUS_SUCCESS, 4);
}

static void CancelEventRequest(PDEVICE_OBJECT device, PIRP irp) {
    KIRQL irql;
    (void)device;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    KeAcquireSpinLock(&g_lock, &irql);
    if (!IsListEmpty(&irp->Tail.Overlay.ListEntry)) {
        /* Still waiting on the list (an entry taken off by TakePendingLocked links to itself). */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        --g_state.eventsPending;
    }
    ++g_state.cancelled;
    KeReleaseSpinLock(&g_lock, irql);
    Finish(irp, STATUS_CANCELLED, 0);
}

static int KeyIsBound(const unsigned char* record) {
    for (ULONG i = 0; i + 4 <= sizeof g_state.keyTable; i += 4) {
        const unsigned char* entry = &g_state.keyTable[i];
        if (entry[3] != 0 && entry[0] == record[0] && entry[1] == 0 && entry[2] == record[2])
            return 1;
    }
    return 0;
}

static NTSTATUS QueueEventRequest(PIRP irp) {
    KIRQL irql;
    PIRP ready = NULL;
    unsigned char record[4];
    IoMarkIrpPending(irp);
    KeAcquireSpinLock(&g_lock, &irql);
    ++g_state.eventRequests;
    InsertTailList(&g_pending, &irp->Tail.Overlay.ListEntry);
    ++g_state.eventsPending;
    IoSetCancelRoutine(irp, CancelEventRequest);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
        /* Cancelled before the routine was in place: it will not be called. */
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        --g_state.eventsPending;
        ++g_state.cancelled;
        KeReleaseSpinLock(&g_lock, irql);
        Finish(irp, STATUS_CANCELLED, 0);
        return STATUS_PENDING;
    }
    if (g_state.keysQueued > 0) {
        ready = TakePendingLocked();
        if (ready != NULL) {
            CopyBytes(record, g_queue[g_queueHead], 4);
            g_queueHead = (g_queueHead + 1) % TEST_FILTER_QUEUE_LENGTH;
            --g_state.keysQueued;
        }
    }
    KeReleaseSpinLock(&g_lock, irql);
    if (ready != NULL)
        CompleteWithKey(ready, record);
    return STATUS_PENDING;
}

/* A key of the "physical keyboard": reported to the program when bound or captured. */
static ULONG InjectKey(const unsigned char* record) {
    KIRQL irql;
    PIRP ready = NULL;
    ULONG reported = 0;
    KeAcquireSpinLock(&g_lock, &irql);
    if (g_state.capture || KeyIsBound(record)) {
        reported = 1;
        ready = TakePendingLocked();
        if (ready == NULL && g_state.keysQueued < TEST_FILTER_QUEUE_LENGTH) {
            const unsigned int tail = (g_queueHead + g_state.keysQueued) % TEST_FILTER_QUEUE_LENGTH;
            CopyBytes(g_queue[tail], record, 4);
            ++g_state.keysQueued;
        }
    }
    KeReleaseSpinLock(&g_lock, irql);
    if (ready != NULL)
        CompleteWithKey(ready, record);
    return reported;
}

static void CountLocked(unsigned int* counter) {
    KIRQL irql;
    KeAcquireSpinLock(&g_lock, &irql);
    ++*counter;
    KeReleaseSpinLock(&g_lock, irql);
}

static NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    unsigned char* buffer = (unsigned char*)irp->AssociatedIrp.SystemBuffer;
    KIRQL irql;
    (void)device;

    switch (code) {
        case FILTER_START_FIRST:
            KeAcquireSpinLock(&g_lock, &irql);
            ++g_state.startFirst;
            g_state.capture = 0;
            KeReleaseSpinLock(&g_lock, irql);
            return Finish(irp, STATUS_SUCCESS, 0);
        case FILTER_START_SECOND:
            CountLocked(&g_state.startSecond);
            return Finish(irp, STATUS_SUCCESS, 0);
        case FILTER_CAPTURE:
            if (inLength != 4)
                return Finish(irp, STATUS_INVALID_PARAMETER, 0);
            KeAcquireSpinLock(&g_lock, &irql);
            ++g_state.captureOn;
            g_state.capture = 1;
            KeReleaseSpinLock(&g_lock, irql);
            return Finish(irp, STATUS_SUCCESS, 0);
        case FILTER_KEY_TABLE:
            if (inLength > sizeof g_state.keyTable)
                return Finish(irp, STATUS_INVALID_PARAMETER, 0);
            KeAcquireSpinLock(&g_lock, &irql);
            ++g_state.keyTables;
            g_state.keyTableLength = inLength;
            RtlZeroMemory(g_state.keyTable, sizeof g_state.keyTable);
            CopyBytes(g_state.keyTable, buffer, inLength);
            KeReleaseSpinLock(&g_lock, irql);
            return Finish(irp, STATUS_SUCCESS, 0);
        case FILTER_NEXT_EVENT:
            if (outLength < 4)
                return Finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
            return QueueEventRequest(irp);
        case TEST_FILTER_INJECT_KEY: {
            ULONG reported;
            if (inLength != 4 || outLength < 4)
                return Finish(irp, STATUS_INVALID_PARAMETER, 0);
            reported = InjectKey(buffer);
            CopyBytes(buffer, (const unsigned char*)&reported, 4);
            return Finish(irp, STATUS_SUCCESS, 4);
        }
        case TEST_FILTER_GET_STATE:
            if (outLength < sizeof g_state)
                return Finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
            KeAcquireSpinLock(&g_lock, &irql);
            CopyBytes(buffer, (const unsigned char*)&g_state, sizeof g_state);
            KeReleaseSpinLock(&g_lock, irql);
            return Finish(irp, STATUS_SUCCESS, sizeof g_state);
        case TEST_FILTER_RESET: {
            KeAcquireSpinLock(&g_lock, &irql);
            const unsigned int open = g_state.openHandles;
            const unsigned int pending = g_state.eventsPending;
            RtlZeroMemory(&g_state, sizeof g_state);
            g_state.openHandles = open;
            g_state.eventsPending = pending;
            g_queueHead = 0;
            KeReleaseSpinLock(&g_lock, irql);
            return Finish(irp, STATUS_SUCCESS, 0);
        }
        default:
            return Finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

static NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    CountLocked(&g_state.openHandles);
    return Finish(irp, STATUS_SUCCESS, 0);
}

/* Ends the waiting requests of one file object: its handle was closed. */
static void EndRequestsOf(PFILE_OBJECT file) {
    LIST_ENTRY done;
    KIRQL irql;
    InitializeListHead(&done);
    KeAcquireSpinLock(&g_lock, &irql);
    for (PLIST_ENTRY entry = g_pending.Flink; entry != &g_pending;) {
        PIRP waiting = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        entry = entry->Flink;
        if (IoGetCurrentIrpStackLocation(waiting)->FileObject != file)
            continue;
        if (IoSetCancelRoutine(waiting, NULL) == NULL)
            continue; /* being cancelled: its routine completes it */
        RemoveEntryList(&waiting->Tail.Overlay.ListEntry);
        --g_state.eventsPending;
        ++g_state.cleanedUp;
        InsertTailList(&done, &waiting->Tail.Overlay.ListEntry);
    }
    KeReleaseSpinLock(&g_lock, irql);
    while (!IsListEmpty(&done)) {
        PLIST_ENTRY entry = RemoveHeadList(&done);
        Finish(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), STATUS_CANCELLED, 0);
    }
}

/* The last user of a handle let go: its waiting requests end. */
static NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    EndRequestsOf(IoGetCurrentIrpStackLocation(irp)->FileObject);
    return Finish(irp, STATUS_SUCCESS, 0);
}

/* With the last handle the filter stops capturing. Windows sends this only once no request of
   the file object is left; wine sends it when the handle closes, without a cleanup request first,
   so requests still waiting are ended here. */
static NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
    KIRQL irql;
    (void)device;
    EndRequestsOf(IoGetCurrentIrpStackLocation(irp)->FileObject);
    KeAcquireSpinLock(&g_lock, &irql);
    if (g_state.openHandles > 0 && --g_state.openHandles == 0)
        g_state.capture = 0;
    KeReleaseSpinLock(&g_lock, irql);
    return Finish(irp, STATUS_SUCCESS, 0);
}

static void DriverUnload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    (void)driver;
    RtlInitUnicodeString(&link, L"\\DosDevices\\vhidflt");
    IoDeleteSymbolicLink(&link);
    if (g_device != NULL)
        IoDeleteDevice(g_device);
    g_device = NULL;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    UNICODE_STRING name;
    UNICODE_STRING link;
    NTSTATUS status;
    (void)registryPath;
    KeInitializeSpinLock(&g_lock);
    InitializeListHead(&g_pending);
    RtlInitUnicodeString(&name, L"\\Device\\vhidflt");
    RtlInitUnicodeString(&link, L"\\DosDevices\\vhidflt");
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_KEYBOARD, 0, FALSE, &g_device);
    if (!NT_SUCCESS(status))
        return status;
    g_device->Flags |= DO_BUFFERED_IO;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(g_device);
        g_device = NULL;
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->DriverUnload = DriverUnload;
    g_device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
