// The program's doubly linked lists: intrusive nodes of owner, next and previous. A list is
// either a header node whose next is the first member, or a head and tail pair of pointers.
#pragma once

template <typename Owner>
struct ListNode {
    Owner* owner = nullptr;
    ListNode* next = nullptr;
    ListNode* prev = nullptr;
};

// Links the neighbours to each other, then clears the node's own links.
template <typename Node>
void unlinkNode(Node* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    node->next = nullptr;
    node->prev = nullptr;
}

// Links node directly after at (a header node or a member).
template <typename Node>
void linkAfter(Node* at, Node* node) {
    node->prev = at;
    node->next = at->next;
    if (at->next != nullptr) {
        at->next->prev = node;
    }
    at->next = node;
}

// Head and tail lists.
template <typename Node>
void linkBack(Node** head, Node** tail, Node* node) {
    node->next = nullptr;
    node->prev = *tail;
    if (*tail != nullptr) {
        (*tail)->next = node;
    } else {
        *head = node;
    }
    *tail = node;
}

// A list of a head pointer alone.
template <typename Node>
void linkFront(Node** head, Node* node) {
    node->prev = nullptr;
    node->next = *head;
    if (*head != nullptr) {
        (*head)->prev = node;
    }
    *head = node;
}

template <typename Node>
void linkFront(Node** head, Node** tail, Node* node) {
    if (*head == nullptr) {
        *tail = node;
    }
    linkFront(head, node);
}

// Head and tail move when the node is at an end.
template <typename Node>
void unlinkFrom(Node** head, Node** tail, Node* node) {
    if (*head == node) {
        *head = node->next;
    }
    if (*tail == node) {
        *tail = node->prev;
    }
    unlinkNode(node);
}
