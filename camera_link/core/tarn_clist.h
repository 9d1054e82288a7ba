#pragma once
// Circular doubly linked list walked through iterators. The head is its own sentinel: in an empty list
// both pointers point to the head itself.
#include <cstdint>
#include <pthread.h>

struct ListNode {
    ListNode* prev;
    ListNode* next;
    void* data;
};

struct List {
    ListNode* last;  // these two overlay a ListNode's prev/next, so the head can stand in a node's place
    ListNode* first;
    pthread_mutex_t mutex;
};

struct ListIterator {
    List* list;
    ListNode* current;  // the head itself before the first step
};

List* ListCreate();
void ListDestroy(List* list);
ListIterator* ListIteratorCreate(List* list);
void ListIteratorDestroy(ListIterator* it);
int32_t ListIteratorHasNext(ListIterator* it);
void* ListIteratorNext(ListIterator* it);
int32_t ListIteratorInsertTail(ListIterator* it, void* data);
void* ListIteratorRemove(ListIterator* it);
