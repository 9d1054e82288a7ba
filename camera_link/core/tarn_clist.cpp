#include "tarn_clist.h"

#include <cstddef>
#include <new>

namespace {
// The head's first two fields are laid out like a node's prev and next, so the head is the sentinel node.
ListNode* sentinel(List* list) { return reinterpret_cast<ListNode*>(list); }
static_assert(offsetof(List, last) == offsetof(ListNode, prev));
static_assert(offsetof(List, first) == offsetof(ListNode, next));
}

List* ListCreate()
{
    auto* list = new (std::nothrow) List;
    if (!list)
        return nullptr;
    list->last = sentinel(list);
    list->first = sentinel(list);
    pthread_mutex_init(&list->mutex, nullptr);
    return list;
}

void ListDestroy(List* list)
{
    if (!list)
        return;
    ListNode* node = list->first;
    while (node != sentinel(list)) {
        ListNode* next = node->next;
        delete node;
        node = next;
    }
    pthread_mutex_destroy(&list->mutex);
    delete list;
}

ListIterator* ListIteratorCreate(List* list)
{
    if (!list)
        return nullptr;
    return new (std::nothrow) ListIterator{list, sentinel(list)};
}

void ListIteratorDestroy(ListIterator* it) { delete it; }

int32_t ListIteratorHasNext(ListIterator* it)
{
    if (!it)
        return 0;
    return it->current->next != sentinel(it->list) ? 1 : 0;
}

void* ListIteratorNext(ListIterator* it)
{
    if (!it)
        return nullptr;
    List* list = it->list;
    pthread_mutex_lock(&list->mutex);
    void* data = nullptr;
    bool emptyAtHead = list->first == sentinel(list) && it->current == sentinel(list);
    if (!emptyAtHead) {
        it->current = it->current->next;
        if (it->current != sentinel(list))
            data = it->current->data;
    }
    pthread_mutex_unlock(&list->mutex);
    return data;
}

int32_t ListIteratorInsertTail(ListIterator* it, void* data)
{
    if (!it)
        return -1;
    auto* node = new (std::nothrow) ListNode{nullptr, nullptr, data};
    if (!node)
        return -1;
    List* list = it->list;
    pthread_mutex_lock(&list->mutex);
    ListNode* last = it->current;
    while (last->next != sentinel(list))
        last = last->next;
    node->prev = last;
    node->next = sentinel(list);
    last->next = node;
    list->last = node;
    pthread_mutex_unlock(&list->mutex);
    return 0;
}

void* ListIteratorRemove(ListIterator* it)
{
    if (!it || it->current == sentinel(it->list))
        return nullptr;
    List* list = it->list;
    pthread_mutex_lock(&list->mutex);
    ListNode* node = it->current;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    it->current = node->prev;
    void* data = node->data;
    delete node;
    pthread_mutex_unlock(&list->mutex);
    return data;
}
