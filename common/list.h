// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Circular doubly linked lists with a static head node, shared by the voice
// list and the song list. A node is anything with next and prev pointers of
// its own type.

// Appends node at the tail (links it in just before the head).
template <class Node> void linkAtTail(Node* head, Node* node) {
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
}

// Takes node out of its list and leaves it pointing at itself, so unlinking
// an unlinked node changes nothing.
template <class Node> void unlinkNode(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node;
    node->prev = node;
}

// Makes head an empty list.
template <class Node> void clearList(Node* head) {
    head->next = head;
    head->prev = head;
}
