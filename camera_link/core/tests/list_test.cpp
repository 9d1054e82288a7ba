#include "tarn_list.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class TarnList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tarn_list_initialize(&list), 0); }
    void TearDown() override { tarn_list_finalize(&list); }
    tarn_list list{};
    int a = 1, b = 2, c = 3;
};

TEST_F(TarnList, KeepsOrderAndCount)
{
    EXPECT_EQ(tarn_list_add_item(&list, &a), 0);
    EXPECT_EQ(tarn_list_add_item(&list, &b), 0);
    EXPECT_EQ(tarn_list_add_item(&list, &c), 0);
    EXPECT_EQ(tarn_list_get_count(&list), 3);
    EXPECT_EQ(tarn_list_get_item(&list, 0)->data, &a);  // peeks without removing
    EXPECT_EQ(tarn_list_get_item(&list, 2)->data, &c);
    EXPECT_EQ(tarn_list_get_item(&list, 3), nullptr);
    EXPECT_EQ(tarn_list_get_item(&list, -1), nullptr);
    EXPECT_EQ(tarn_list_get_count(&list), 3);

    for (int* want : {&a, &b, &c}) {
        tarn_list_node* n = tarn_list_remove_head(&list);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->data, want);
        EXPECT_EQ(n->prev, nullptr);
        EXPECT_EQ(n->next, nullptr);
        delete n;
    }
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(tarn_list_remove_head(&list), nullptr);
}

TEST_F(TarnList, RejectsNullDataAndUninitialisedLists)
{
    EXPECT_EQ(tarn_list_add_item(&list, nullptr), -1);
    EXPECT_EQ(tarn_list_get_count(&list), 0);

    tarn_list never{};
    EXPECT_EQ(tarn_list_add_item(&never, &a), -4);
    EXPECT_EQ(tarn_list_remove_head(&never), nullptr);
    EXPECT_EQ(tarn_list_get_item(&never, 0), nullptr);
    EXPECT_EQ(tarn_list_get_count(&never), 0);
    EXPECT_EQ(tarn_list_finalize(&never), -1);
    EXPECT_EQ(tarn_list_initialize(nullptr), -1);
}

TEST_F(TarnList, HeadWithoutTailRefusesAppend)
{
    tarn_list_node* orphan = new tarn_list_node{nullptr, nullptr, &a};
    list.head = orphan;
    EXPECT_EQ(tarn_list_add_item(&list, &b), -3);
    list.head = nullptr;
    delete orphan;
}

TEST_F(TarnList, FinalizeFreesNodesNotDataAndOnlyOnce)
{
    std::vector<int> data(100);
    for (auto& d : data)
        ASSERT_EQ(tarn_list_add_item(&list, &d), 0);
    EXPECT_EQ(tarn_list_finalize(&list), 0);  // the sanitizer build catches a leak or a data free
    EXPECT_EQ(list.initialized, 0);
    EXPECT_EQ(tarn_list_finalize(&list), -1);
    EXPECT_EQ(tarn_list_add_item(&list, &a), -4);
    ASSERT_EQ(tarn_list_initialize(&list), 0);  // for TearDown
}

TEST_F(TarnList, ConcurrentProducersAndConsumerLoseNothing)
{
    constexpr int kPerThread = 5000;
    static int token;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                tarn_list_add_item(&list, &token);
        });
    int taken = 0;
    while (taken < 4 * kPerThread) {
        if (tarn_list_node* n = tarn_list_remove_head(&list)) {
            delete n;
            ++taken;
        }
    }
    for (auto& p : producers)
        p.join();
    EXPECT_EQ(tarn_list_get_count(&list), 0);
}

}  // namespace
