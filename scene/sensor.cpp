// The scene sensor: membership in one partition's sensor list and the owner's callback.
#include "scene/sensor.h"

#include "runtime/component.h"
#include "scene/partition.h"
#include "scene/type_registry.h"

int32_t KxOaSensor::s_type = 0;

namespace {

KxUComponent g_sensor_component;

}  // namespace

void KxOaSensor::Initialise() {
    if (!KxUComponent::Init(&g_sensor_component, "KxOaSensor")) return;
    KxOaSceneBase::Initialise();
    // The scene base is started first because its s_type is the parent passed here.
    KxOaRegisterClass(&s_type, "KxOaSensor", KxOaSceneBase::s_type, Create);
}

void KxOaSensor::Terminate() {
    if (!KxUComponent::Term(&g_sensor_component)) return;
    KxOaUnregisterClass(&s_type);
    KxOaSceneBase::Terminate();
}

int32_t KxOaSensor::IsInitialised() {
    return g_sensor_component.initCount;
}

KxOaBase* KxOaSensor::Create() {
    return new KxOaSensor;
}

KxOaSensor::~KxOaSensor() {
    // The list holds this sensor uncounted, so staying in it would leave a dangling pointer.
    if (m_partition) m_partition->RemoveSensor(this);
}

void KxOaSensor::SetFlags(uint32_t flags) {
    if (callback) callback(this, flags, context);
}

void KxOaSensor::Attach(KxOaPartition* partition) {
    // Leaving first keeps the sensor in one list at most; attaching to the current partition
    // leaves and rejoins it.
    if (m_partition) m_partition->RemoveSensor(this);
    m_partition = partition;
    if (partition) partition->AddSensor(this);
}
