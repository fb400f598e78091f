#pragma once

// The few JavaScriptCore C functions the markdown-it engine needs. The JavaScriptCore library
// of WebKitGTK 6.0 exports them but installs no header for them; the GObject API it does
// declare has no way to stop a script that runs too long, which the execution time limit of a
// context group does. The signatures are those of the long-standing C API.

#include <cstddef>

extern "C" {

typedef const struct OpaqueJSContextGroup* JSContextGroupRef;
typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef struct OpaqueJSString* JSStringRef;
typedef struct OpaqueJSClass* JSClassRef;
typedef const struct OpaqueJSValue* JSValueRef;
typedef struct OpaqueJSValue* JSObjectRef;
typedef unsigned short JSChar;
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* data);

JSContextGroupRef JSContextGroupCreate(void);
void JSContextGroupRelease(JSContextGroupRef group);
// A script of the group that runs longer than `limit` seconds of its thread's processor time
// asks the callback; when it answers true the script is terminated with an exception.
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                         JSShouldTerminateCallback callback, void* data);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

JSGlobalContextRef JSGlobalContextCreateInGroup(JSContextGroupRef group, JSClassRef globalClass);
void JSGlobalContextRelease(JSGlobalContextRef context);
JSObjectRef JSContextGetGlobalObject(JSContextRef context);

JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef thisObject,
                            JSStringRef sourceURL, int startingLineNumber, JSValueRef* exception);

JSStringRef JSStringCreateWithCharacters(const JSChar* characters, size_t length);
void JSStringRelease(JSStringRef string);
size_t JSStringGetLength(JSStringRef string);
const JSChar* JSStringGetCharactersPtr(JSStringRef string);

bool JSValueIsUndefined(JSContextRef context, JSValueRef value);
bool JSValueIsString(JSContextRef context, JSValueRef value);
bool JSValueIsObject(JSContextRef context, JSValueRef value);
JSValueRef JSValueMakeString(JSContextRef context, JSStringRef string);
JSStringRef JSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef* exception);
JSObjectRef JSValueToObject(JSContextRef context, JSValueRef value, JSValueRef* exception);
void JSValueProtect(JSContextRef context, JSValueRef value);
void JSValueUnprotect(JSContextRef context, JSValueRef value);

JSValueRef JSObjectGetProperty(JSContextRef context, JSObjectRef object, JSStringRef name,
                               JSValueRef* exception);
bool JSObjectIsFunction(JSContextRef context, JSObjectRef object);
JSValueRef JSObjectCallAsFunction(JSContextRef context, JSObjectRef function,
                                  JSObjectRef thisObject, size_t argumentCount,
                                  const JSValueRef arguments[], JSValueRef* exception);
}
