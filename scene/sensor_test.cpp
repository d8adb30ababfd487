/*
 * Checks that a sensor hears the flags of the partition it is attached to, and of no other. The
 * fixture makes two partitions and points g_log at its own vector; the Record callback appends
 * each call there, and the tests compare that log with the sensor lists. Further tests cover
 * destruction, a missing callback, a sensor that detaches during a notification, and what a stored
 * sensor keeps.
 */
#include "scene/sensor.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/string.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "storage/stream_buffer.h"

namespace sensor_test {

namespace {

struct Heard {
    KxOaSensor* sensor;
    uint32_t flags;
    void* context;
};

// The callback's context is the log it writes to.
std::vector<Heard>* g_log = nullptr;

// Stores the context without dereferencing it, so a test may pass null or the address of any
// object.
void Record(KxOaSensor* sensor, uint32_t flags, void* context) {
    g_log->push_back({sensor, flags, context});
}

class KxOaSensorTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        MakeContexts();
        // The log must be set before any partition can notify a sensor, because Record uses the
        // pointer unchecked.
        g_log = &m_heard;
        m_a = NewPartition();
        m_b = NewPartition();
    }
    void TearDown() override {
        // The partitions are released while the log and the registered types are still in place.
        KxOaBase::Release(m_b);
        KxOaBase::Release(m_a);
        g_log = nullptr;
        DropContexts();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    static KxOaPartition* NewPartition() {
        auto* partition = new KxOaPartition(2);
        partition->AddRef();
        return partition;
    }
    static KxOaSensor* NewSensor(void* context) {
        auto* sensor = new KxOaSensor;
        sensor->AddRef();
        sensor->callback = Record;
        sensor->context = context;
        return sensor;
    }

    std::vector<Heard> m_heard;
    KxOaPartition* m_a = nullptr;
    KxOaPartition* m_b = nullptr;
};

TEST_F(KxOaSensorTest, StartsDetachedAndIsRegistered) {
    // Lives on the stack, so this test takes and drops no references on it.
    KxOaSensor sensor;
    EXPECT_EQ(sensor.GetPartition(), nullptr);
    EXPECT_EQ(sensor.callback, nullptr);
    EXPECT_EQ(sensor.context, nullptr);
    EXPECT_EQ(sensor.Clone(nullptr), &sensor);
    EXPECT_EQ(sensor.GetMemoryUsage(nullptr, 0, 0), 0u);
    EXPECT_STREQ(sensor.GetTypeName(), "KxOaSensor");
    EXPECT_EQ(KxOaGetParentType(KxOaSensor::s_type), KxOaSceneBase::s_type);
    EXPECT_FALSE(KxOaIsAbstractType(KxOaSensor::s_type));
}

TEST_F(KxOaSensorTest, AttachingMovesTheSensorBetweenSensorLists) {
    int context = 0;
    KxOaSensor* sensor = NewSensor(&context);
    sensor->Attach(m_a);
    // No detach in between: Attach itself has to take the sensor off the first partition's list.
    sensor->Attach(m_b);
    EXPECT_EQ(sensor->GetPartition(), m_b);
    EXPECT_EQ(m_a->Sensors().GetLength(), 0);
    ASSERT_EQ(m_b->Sensors().GetLength(), 1);
    EXPECT_EQ(m_b->Sensors().GetAt(0), sensor);
    // Sensors are never path-link observers: nothing would call them as one.
    EXPECT_EQ(m_a->Observers().GetLength(), 0);
    EXPECT_EQ(m_b->Observers().GetLength(), 0);

    m_a->SetFlags(8);
    EXPECT_TRUE(m_heard.empty());
    m_b->SetFlags(8);
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].sensor, sensor);
    EXPECT_EQ(m_heard[0].flags, 8u);
    EXPECT_EQ(m_heard[0].context, &context);

    sensor->Attach(nullptr);
    EXPECT_EQ(sensor->GetPartition(), nullptr);
    EXPECT_EQ(m_b->Sensors().GetLength(), 0);
    m_b->SetFlags(16);
    // The count stays at the one call from before, so the 16 was not heard after detaching.
    EXPECT_EQ(m_heard.size(), 1u);
    KxOaBase::Release(sensor);
}

TEST_F(KxOaSensorTest, DestroyedLeavesItsPartitionsList) {
    KxOaSensor* gone = NewSensor(nullptr);
    KxOaSensor* kept = NewSensor(nullptr);
    gone->Attach(m_b);
    kept->Attach(m_b);
    // This drops the only reference, and the destructor takes the sensor off the list without an
    // explicit detach.
    KxOaBase::Release(gone);
    ASSERT_EQ(m_b->Sensors().GetLength(), 1);
    EXPECT_EQ(m_b->Sensors().GetAt(0), kept);
    m_b->SetFlags(2);
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].sensor, kept);
    KxOaBase::Release(kept);
    EXPECT_EQ(m_b->Sensors().GetLength(), 0);
}

TEST_F(KxOaSensorTest, WithoutCallbackFlagsAreIgnored) {
    auto* sensor = new KxOaSensor;
    sensor->AddRef();
    // The context is set on purpose, to show that the missing callback alone decides that nothing
    // is called.
    sensor->context = &m_heard;
    sensor->SetFlags(8);
    sensor->Attach(m_a);
    m_a->SetFlags(8);
    EXPECT_TRUE(m_heard.empty());
    // Flags do not stick to a sensor; clearing them does nothing either.
    sensor->ClearFlags();
    KxOaBase::Release(sensor);
}

// A sensor that detaches itself when it hears: the sensor after it must still hear.
void Leave(KxOaSensor* sensor, uint32_t flags, void* context) {
    Record(sensor, flags, context);
    // Changes the partition's sensor list while the partition's SetFlags is still notifying from
    // it.
    sensor->Attach(nullptr);
}

TEST_F(KxOaSensorTest, ASensorLeavingWhileItHearsSkipsNobody) {
    KxOaSensor* leaving = NewSensor(nullptr);
    leaving->callback = Leave;
    KxOaSensor* staying = NewSensor(nullptr);
    leaving->Attach(m_a);
    staying->Attach(m_a);
    // If the walk simply stepped on by index, the removal would move the second sensor into slot 0
    // and the walk would pass it by.
    m_a->SetFlags(8);
    ASSERT_EQ(m_heard.size(), 2u);
    EXPECT_EQ(m_heard[0].sensor, leaving);
    EXPECT_EQ(m_heard[1].sensor, staying);
    EXPECT_EQ(m_a->Sensors().GetLength(), 1);
    KxOaBase::Release(staying);
    KxOaBase::Release(leaving);
}

TEST_F(KxOaSensorTest, StoresOnlyItsNames) {
    KxOaSensor* sensor = NewSensor(&m_heard);
    sensor->SetUserName(u"watch");
    // The source has a partition, a callback and a context, so finding all three null in the copy
    // shows that none of them is stored.
    sensor->Attach(m_a);
    KxUStreamBuffer sink;
    WriteOne(sink, sensor, 449);
    int32_t error = -1;
    KxOaBase* read = ReadOne(sink, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetType(), KxOaSensor::s_type);
    auto* copy = static_cast<KxOaSensor*>(read);
    EXPECT_EQ(KxUWcsCompare(copy->UserName().GetData(), u"watch"), 0);
    EXPECT_EQ(copy->GetPartition(), nullptr);
    EXPECT_EQ(copy->callback, nullptr);
    EXPECT_EQ(copy->context, nullptr);
    KxOaBase::Release(read);
    KxOaBase::Release(sensor);
}

}  // namespace

}  // namespace sensor_test
