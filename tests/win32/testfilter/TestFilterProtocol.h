/* What the test filter driver and the tests that drive it agree on. Plain C: the driver is built
   without a C++ runtime. */
#ifndef KEYLUME_TEST_FILTER_PROTOCOL_H
#define KEYLUME_TEST_FILTER_PROTOCOL_H

/* The driver's service and file name (testfilter.sys); it answers on "\\.\vhidflt". */
#define TEST_FILTER_SERVICE L"keylume_testfilter"

/* Requests only the tests send, all METHOD_BUFFERED on device type 0x22, any access. */
/* Input: one 4-byte key event record as the physical keyboard would produce it. Output: 4 bytes,
   1 when the filter reported it to the program (its key is in the key table or capture is on),
   0 when it passed it on to the system. */
#define TEST_FILTER_INJECT_KEY 0x222400u
/* Output: struct TestFilterState. */
#define TEST_FILTER_GET_STATE 0x222404u
/* Forgets everything but the open handles: counters, key table, capture, queued keys. */
#define TEST_FILTER_RESET 0x222408u

#define TEST_FILTER_QUEUE_LENGTH 64

struct TestFilterState {
    unsigned int startFirst;    /* 0x226008 received */
    unsigned int startSecond;   /* 0x22600C received */
    unsigned int captureOn;     /* 0x226010 received with a 4-byte input */
    unsigned int keyTables;     /* 0x22A000 received */
    unsigned int eventRequests; /* 0x226044 received */
    unsigned int eventsPending; /* 0x226044 requests waiting for a key now */
    unsigned int cancelled;     /* pending requests that ended through their cancel routine */
    unsigned int cleanedUp;     /* pending requests ended because their handle was closed */
    unsigned int keysQueued;    /* reported keys no request has fetched yet */
    unsigned int capture;       /* 1 while every key is reported */
    unsigned int openHandles;   /* handles on the control device now */
    unsigned int keyTableLength;
    unsigned char keyTable[1024];
};

#endif
