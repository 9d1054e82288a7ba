/*
 * Checks the circular list and its iterators, with two iterators sharing one list: the writer
 * appends and the reader walks, removes and wraps past the head. The list itself serves as the
 * head node, so an empty list's first and last point back at it. An iterator standing on the head
 * yields null once and then goes round again.
 */
#include "tarn_clist.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh list with two iterators on it. SetUp asserts the list exists before
// making iterators, and TearDown destroys both iterators before the list they were made from.
struct Fixture : ::testing::Test {
    void SetUp() override
    {
        list = ListCreate();
        ASSERT_NE(list, nullptr);
        writer = ListIteratorCreate(list);
        reader = ListIteratorCreate(list);
    }
    void TearDown() override
    {
        ListIteratorDestroy(writer);
        ListIteratorDestroy(reader);
        ListDestroy(list);
    }
    List* list = nullptr;
    ListIterator* writer = nullptr;
    ListIterator* reader = nullptr;
    // The list stores pointers, so the tests compare addresses (&a, &b, &c), not the values 1, 2,
    // 3.
    int a = 1, b = 2, c = 3;
};

using CircularList = Fixture;

TEST_F(CircularList, EmptyListGivesNothing)
{
    EXPECT_EQ(ListIteratorHasNext(reader), 0);
    EXPECT_EQ(ListIteratorNext(reader), nullptr);
    EXPECT_EQ(ListIteratorRemove(reader), nullptr);  // still at the head
    EXPECT_EQ(ListIteratorCreate(nullptr), nullptr);
    EXPECT_EQ(ListIteratorHasNext(nullptr), 0);
    ListDestroy(nullptr);
}

TEST_F(CircularList, ReaderSeesWhatAnotherIteratorInserted)
{
    ASSERT_EQ(ListIteratorInsertTail(writer, &a), 0);
    ASSERT_EQ(ListIteratorInsertTail(writer, &b), 0);
    EXPECT_EQ(ListIteratorHasNext(reader), 1);
    EXPECT_EQ(ListIteratorNext(reader), &a);
    EXPECT_EQ(ListIteratorNext(reader), &b);
    EXPECT_EQ(ListIteratorHasNext(reader), 0);
    EXPECT_EQ(ListIteratorNext(reader), nullptr);  // arrived at the head
    EXPECT_EQ(ListIteratorNext(reader), &a);       // and goes round again
}

TEST_F(CircularList, RemoveThenNextGivesTheFollowingNode)
{
    for (int* p : {&a, &b, &c})
        ASSERT_EQ(ListIteratorInsertTail(writer, p), 0);
    EXPECT_EQ(ListIteratorNext(reader), &a);
    EXPECT_EQ(ListIteratorNext(reader), &b);
    // Remove returns the node the iterator last gave out and steps the iterator back to its
    // predecessor. That is why the following Next yields c, the node after the removed b.
    EXPECT_EQ(ListIteratorRemove(reader), &b);
    EXPECT_EQ(ListIteratorNext(reader), &c);
    EXPECT_EQ(ListIteratorRemove(reader), &c);  // the last node: the list's last pointer moves back
    ASSERT_EQ(ListIteratorInsertTail(writer, &b), 0);
    // After c's removal the tail is a again, so the new b is appended after a, and the reader,
    // left on a, sees b next.
    EXPECT_EQ(list->last->data, &b);
    EXPECT_EQ(ListIteratorNext(reader), &b);
}

TEST_F(CircularList, RemovingTheFirstNodeReturnsToTheHead)
{
    ASSERT_EQ(ListIteratorInsertTail(writer, &a), 0);
    EXPECT_EQ(ListIteratorNext(reader), &a);
    EXPECT_EQ(ListIteratorRemove(reader), &a);
    // Removing the only node puts the iterator back on the head, so a second Remove has nothing to
    // take and Next finds the list empty.
    EXPECT_EQ(ListIteratorRemove(reader), nullptr);
    EXPECT_EQ(ListIteratorNext(reader), nullptr);
    // An empty list points first and last at the list itself, seen as a node.
    EXPECT_EQ(list->first, reinterpret_cast<ListNode*>(list));
    EXPECT_EQ(list->last, reinterpret_cast<ListNode*>(list));
}

}  // namespace
